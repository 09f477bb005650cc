// Writes src/graphics/d3d9/d3d9_shader_images.inc: the Direct3D 9 back
// end's base shaders assembled with D3DAssemble (d3dcompiler_47.dll, so the
// writer runs under Windows or Wine) into shader model 2 code and stored as
// the files of an archive, and the model code table (512 16-bit lengths
// followed by the codes of the model programs, d3d9_model_shaders.h;
// blocks without a program are empty). Each image is LZ-packed and written
// as 6-bit text in a writable array. With a second output it also writes
// src/graphics/gpu/gpu_filter_d3d9_image.inc: the archive of the Direct3D 9
// filter programs (d3d9_filter_shaders.h), packed the same way. The same
// sources give the same bytes.
// Run: cmake --build <build> --target d3d9_shader_images
#include "d3d9_shaders/d3d9_base_shaders.h"
#include "d3d9_shaders/d3d9_filter_shaders.h"
#include "d3d9_shaders/d3d9_model_shaders.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "writers/archive_writer.h"
#include "writers/packed_text_array.h"
#include <windows.h>
#include <d3dcompiler.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using AssembleFunction = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* name,
                                          const D3D_SHADER_MACRO* defines, ID3DInclude* include, UINT flags,
                                          ID3DBlob** code, ID3DBlob** errors);
AssembleFunction g_assemble = nullptr;

bool Assemble(const char* what, const std::string& source, kivo_tools::Bytes* code) {
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = g_assemble(source.data(), source.size(), what, nullptr, nullptr, 0, &blob, &errors);
    if (FAILED(hr) || !blob) {
        std::fprintf(stderr, "%s:\n%s\n%s\n", what, source.c_str(),
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        if (blob) blob->Release();
        return false;
    }
    if (errors) errors->Release();
    const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    code->assign(p, p + blob->GetBufferSize());
    blob->Release();
    return true;
}

// Shader model 2 pixel programs may hold 64 arithmetic and 32 texture
// instructions, vertex programs 256 instruction slots; neither the
// assembler nor every device checks, so the writer does (one slot per
// instruction, three for the nrm and pow macros, which holds for the ones
// used).
bool FitsShaderModel2(const std::string& name, const std::string& source) {
    const bool pixel = source.compare(0, 6, "ps_2_0") == 0;
    if (!pixel && source.compare(0, 6, "vs_2_0") != 0) return true;
    int arithmetic = 0, texture = 0;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string::npos) end = source.size();
        const std::string op = source.substr(at, source.find_first_of(" \n", at) - at);
        at = end + 1;
        if (op.empty() || op == "ps_2_0" || op == "vs_2_0" || op == "def" || op == "label" ||
            op.compare(0, 3, "dcl") == 0)
            continue;
        if (op.compare(0, 5, "texld") == 0) ++texture;
        else arithmetic += pixel || (op != "nrm" && op != "pow") ? 1 : 3;
    }
    if (pixel ? arithmetic <= 64 && texture <= 32 : arithmetic <= 256) return true;
    std::fprintf(stderr, "%s: %d arithmetic and %d texture instructions do not fit shader model 2\n", name.c_str(),
                 arithmetic, texture);
    return false;
}

// The archive of the base programs. The two alpha-channel variants share
// one program, assembled once.
bool BuildBaseArchive(kivo_tools::Bytes* out) {
    kivo_tools::ArchiveWriterOptions options;
    options.noKey = true;
    options.lz = kivo_tools::PackChoice::Never;
    options.huffman = kivo_tools::PackChoice::Never;
    kivo_tools::ArchiveWriter archive(options);
    kivo_tools::Bytes code;
    char name[64];
    if (!Assemble("Base2DVertexShader.vso", d3d9_shaders::VertexShader2D(), &code) ||
        !archive.AddFile("Base2DVertexShader.vso", code))
        return false;
    for (int type = 0; type < 7; ++type) {
        std::snprintf(name, sizeof name, "ps_nonetex_type%d", type);
        if (!Assemble(name, d3d9_shaders::PixelShader(type, 0, 0, 0, 0), &code)) return false;
        for (int ach = 0; ach < 2; ++ach) {
            std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
            if (!archive.AddFile(name, code)) return false;
        }
    }
    for (int blend = 0; blend < 4; ++blend)
        for (int type = 0; type < 7; ++type)
            for (int igcolor = 0; igcolor < 2; ++igcolor)
                for (int igtalpha = 0; igtalpha < 2; ++igtalpha) {
                    std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d", blend, type, igcolor,
                                  igtalpha);
                    if (!Assemble(name, d3d9_shaders::PixelShader(type, 1, blend, igcolor, igtalpha), &code))
                        return false;
                    for (int ach = 0; ach < 2; ++ach) {
                        std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", blend,
                                      type, igcolor, igtalpha, ach);
                        if (!archive.AddFile(name, code)) return false;
                    }
                }
    if (!Assemble("ps_mask_blend.pso", d3d9_shaders::MaskShader(0, 0, 0), &code) ||
        !archive.AddFile("ps_mask_blend.pso", code))
        return false;
    static const char channels[4] = {'a', 'r', 'g', 'b'};
    for (int channel = 0; channel < 4; ++channel)
        for (int reversed = 0; reversed < 2; ++reversed) {
            std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c%s.pso", channels[channel],
                          reversed ? "_reverse" : "");
            if (!Assemble(name, d3d9_shaders::MaskShader(channel, 1, reversed), &code) || !archive.AddFile(name, code))
                return false;
        }
    *out = archive.Finish();
    return true;
}

// The archive of the filter programs, one file per name the filters choose
// on Direct3D 9 (SSAO, the float colour scale and the one-pass HSB are
// Direct3D 11 only).
bool BuildFilterArchive(kivo_tools::Bytes* out) {
    kivo_tools::ArchiveWriterOptions options;
    options.noKey = true;
    options.lz = kivo_tools::PackChoice::Never;
    options.huffman = kivo_tools::PackChoice::Never;
    kivo_tools::ArchiveWriter archive(options);
    struct Program {
        std::string name;
        std::string source;
    };
    std::vector<Program> programs;
    for (int pma = 0; pma < 2; ++pma) {
        const std::string suffix = pma ? "_PMA.pso" : ".pso";
        programs.push_back({"BrightnessScale" + suffix, d3d9_shaders::FilterBrightnessScale(pma)});
        programs.push_back({"Invert" + suffix, d3d9_shaders::FilterInvert(pma)});
        programs.push_back({"GradientMap" + suffix, d3d9_shaders::FilterGradientMap(false, pma)});
        programs.push_back({"GradientMapRev" + suffix, d3d9_shaders::FilterGradientMap(true, pma)});
        programs.push_back({"Replacement" + suffix, d3d9_shaders::FilterReplacement(pma)});
        programs.push_back({"TwoColor" + suffix, d3d9_shaders::FilterTwoColor(pma)});
        programs.push_back({"BrightClipLess" + suffix, d3d9_shaders::FilterBrightClip(false, false, pma)});
        programs.push_back({"BrightClipFillLess" + suffix, d3d9_shaders::FilterBrightClip(false, true, pma)});
        programs.push_back({"BrightClipGreater" + suffix, d3d9_shaders::FilterBrightClip(true, false, pma)});
        programs.push_back({"BrightClipFillGreater" + suffix, d3d9_shaders::FilterBrightClip(true, true, pma)});
        programs.push_back({"Hsb_HSB_HLOCK" + suffix, d3d9_shaders::FilterHsb(0, pma)});
        programs.push_back({"Hsb_RGB_TO_HSB" + suffix, d3d9_shaders::FilterHsb(1, pma)});
        programs.push_back({"Hsb_HSB_TO_RGB" + suffix, d3d9_shaders::FilterHsb(2, pma)});
        programs.push_back({"Level" + suffix, d3d9_shaders::FilterLevel(pma)});
    }
    programs.push_back({"Bicubic.pso", d3d9_shaders::FilterBicubic()});
    programs.push_back({"DownScaleX2.pso", d3d9_shaders::FilterDownScale(2)});
    programs.push_back({"DownScaleX4.pso", d3d9_shaders::FilterDownScale(4)});
    programs.push_back({"DownScaleX8.pso", d3d9_shaders::FilterDownScale(8)});
    programs.push_back({"Y2uv2ToRgb.pso", d3d9_shaders::FilterYuv(false, false)});
    programs.push_back({"Y2uv1ToRgb.pso", d3d9_shaders::FilterYuv(true, false)});
    programs.push_back({"Y2uv2ToRgb_RRA.pso", d3d9_shaders::FilterYuv(false, true)});
    programs.push_back({"Y2uv1ToRgb_RRA.pso", d3d9_shaders::FilterYuv(true, true)});
    programs.push_back({"PremultipliedAlpha.pso", d3d9_shaders::FilterPremultiply()});
    programs.push_back({"Lanczos3.pso", d3d9_shaders::FilterLanczos3()});
    programs.push_back({"Gauss_08Pixel_PS.pso", d3d9_shaders::FilterGauss(4)});
    programs.push_back({"Gauss_16Pixel_PS.pso", d3d9_shaders::FilterGauss(8)});
    programs.push_back({"Gauss_32Pixel_PS.pso", d3d9_shaders::FilterGauss(16)});
    programs.push_back({"InterpolatedAlpha.pso", d3d9_shaders::FilterInterpolate()});
    programs.push_back({"Mono.pso", d3d9_shaders::FilterMono()});
    kivo_tools::Bytes code;
    for (const Program& p : programs)
        if (!FitsShaderModel2(p.name, p.source) || !Assemble(p.name.c_str(), p.source, &code) ||
            !archive.AddFile(p.name, code))
            return false;
    *out = archive.Finish();
    return true;
}

// The toon programs. A vertex program that does not fit shader model 2
// leaves its block empty: such meshes are drawn by the fixed-function
// stages.
bool BuildToonPrograms(std::vector<kivo_tools::Bytes>* blocks) {
    kivo_tools::Bytes code;
    char name[64];
    for (int toon2 = 0; toon2 < 2; ++toon2) {
        const int pixelWord = 1920 + 960 * toon2;
        for (int skinning = 0; skinning < 3; ++skinning)
            for (int specular = 0; specular < 2; ++specular) {
                const int word = specular + 320 * skinning;
                const int block = DuZiz::D3D9ModelToonVertexProgram(word, pixelWord);
                std::snprintf(name, sizeof name, "toon vertex %d for pixel word %d", word, pixelWord);
                const std::string source = d3d9_shaders::ModelToonVertexShader(toon2, specular, skinning);
                if (block < 0) return false;
                if (!FitsShaderModel2(name, source)) {
                    std::fprintf(stderr, "%s: block %d left empty\n", name, block);
                    continue;
                }
                if (!Assemble(name, source, &code)) return false;
                (*blocks)[size_t(block)] = code;
            }
        for (int multiply = 0; multiply < 2 - toon2; ++multiply)
            for (int effect = 0; effect < 3; ++effect)
                for (int layer = 0; layer < 5; ++layer) {
                    // Toon: effect 1 the additive digit, 2 specular without it.
                    const int digits = toon2 ? 320 * effect : effect == 1 ? 80 + 1 : effect == 2 ? 1 : 0;
                    const int word = pixelWord + 160 * multiply + digits + 3840 * layer;
                    const int block = DuZiz::D3D9ModelToonPixelProgram(word);
                    std::snprintf(name, sizeof name, "toon pixel %d", word);
                    const std::string source = d3d9_shaders::ModelToonPixelShader(toon2, multiply, effect, layer);
                    if (block < 0 || !FitsShaderModel2(name, source) || !Assemble(name, source, &code)) return false;
                    (*blocks)[size_t(block)] = code;
                }
    }
    return true;
}

// The model code table: the programs of every word the numbering gives a
// block, each block written once.
bool BuildModelTable(kivo_tools::Bytes* out) {
    std::vector<kivo_tools::Bytes> blocks(DuZiz::kD3D9ModelCodeBlocks);
    kivo_tools::Bytes code;
    char name[64];
    for (int outline = 0; outline < 2; ++outline)
        for (int skinning = 0; skinning < 3; ++skinning)
            for (int lit = 0; lit < 3; ++lit)
                for (int specular = 0; specular < 2; ++specular) {
                    if ((outline && (lit || specular)) || (lit == 2 && specular)) continue;
                    const int word = specular + 2 * (lit ? 10 : 0) + 320 * skinning + 3840 * (outline ? 2 : 0);
                    const int block = DuZiz::D3D9ModelVertexProgram(word, lit);
                    std::snprintf(name, sizeof name, "model vertex %d", word);
                    const std::string source = d3d9_shaders::ModelVertexShader(specular, lit, skinning, outline);
                    if (block < 0 || !FitsShaderModel2(name, source) || !Assemble(name, source, &code)) return false;
                    blocks[size_t(block)] = code;
                }
    for (int skinning = 0; skinning < 3; ++skinning) {
        const int word = 2 * 10 + 160 + 320 * skinning;
        const int block = DuZiz::D3D9ModelVertexProgram(word, 1);
        std::snprintf(name, sizeof name, "model vertex %d", word);
        const std::string source = d3d9_shaders::ModelVertexShader(0, 1, skinning, 0, 1);
        if (block < 0 || !FitsShaderModel2(name, source) || !Assemble(name, source, &code)) return false;
        blocks[size_t(block)] = code;
    }
    for (int layer = 0; layer < 5; ++layer) {
        const int word = 20 + 3840 * layer;
        const int block = DuZiz::D3D9ModelPixelProgram(word, 1);
        std::snprintf(name, sizeof name, "model pixel %d", word);
        const std::string source = d3d9_shaders::ModelPixelShader(0, 0, layer, 1);
        if (block < 0 || !FitsShaderModel2(name, source) || !Assemble(name, source, &code)) return false;
        blocks[size_t(block)] = code;
    }
    for (int layer = 0; layer < 5; ++layer)
        for (int specularMap = 0; specularMap < 2; ++specularMap)
            for (int specular = 0; specular < 2; ++specular) {
                const int word = specular + 40 * specularMap + 3840 * layer;
                const int block = DuZiz::D3D9ModelPixelProgram(word, 0), block3 = DuZiz::D3D9ModelPixelProgram3(word);
                std::snprintf(name, sizeof name, "model pixel %d", word);
                const std::string source = d3d9_shaders::ModelPixelShader(specular, specularMap, layer);
                if (block < 0 || block3 < 0 || !FitsShaderModel2(name, source) || !Assemble(name, source, &code))
                    return false;
                blocks[size_t(block)] = code;
                if (!Assemble(name, d3d9_shaders::ModelShaderModel3(source), &code)) return false;
                blocks[size_t(block3)] = code;
            }
    // Light 3 with specular: shader model 3.
    for (int skinning = 0; skinning < 3; ++skinning) {
        const int word = 1 + 2 * 10 + 320 * skinning;
        const int block = DuZiz::D3D9ModelVertexProgram(word, 2);
        std::snprintf(name, sizeof name, "model vertex %d", word);
        const std::string source = d3d9_shaders::ModelShaderModel3(d3d9_shaders::ModelVertexShader(1, 2, skinning, 0));
        if (!DuZiz::D3D9ModelProgramIsModel3(block) || !Assemble(name, source, &code)) return false;
        blocks[size_t(block)] = code;
    }
    // The per-pixel lighting pair: shader model 3.
    for (int skinning = 0; skinning < 3; ++skinning) {
        const int word = 8 * skinning;
        const int block = DuZiz::D3D9ModelPerPixelVertexProgram(word);
        std::snprintf(name, sizeof name, "per-pixel vertex %d", word);
        if (block < 0 || !Assemble(name, d3d9_shaders::ModelPerPixelVertexShader(skinning), &code)) return false;
        blocks[size_t(block)] = code;
    }
    for (int layer = 0; layer < 5; ++layer)
        for (int specularMap = 0; specularMap < 2; ++specularMap)
            for (int specular = 0; specular < 2; ++specular) {
                const int word = specular + 2 + 336 * specularMap + 16128 * layer;
                const int block = DuZiz::D3D9ModelPerPixelPixelProgram(word);
                std::snprintf(name, sizeof name, "per-pixel pixel %d", word);
                if (block < 0) return false;
                if (specularMap && !specular) continue;   // the same block as without the map
                const std::string source = d3d9_shaders::ModelPerPixelPixelShader(specular, specularMap, layer);
                if (!Assemble(name, source, &code)) return false;
                blocks[size_t(block)] = code;
            }
    if (!BuildToonPrograms(&blocks)) return false;
    out->assign(size_t(DuZiz::kD3D9ModelCodeBlocks) * 2, 0);
    for (int i = 0; i < DuZiz::kD3D9ModelCodeBlocks; ++i) {
        const size_t n = blocks[size_t(i)].size();
        if (n > 0xFFFF) return false;
        (*out)[size_t(i) * 2] = uint8_t(n & 0xFF);
        (*out)[size_t(i) * 2 + 1] = uint8_t(n >> 8);
        out->insert(out->end(), blocks[size_t(i)].begin(), blocks[size_t(i)].end());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_d3d9_shader_images OUTPUT.inc [FILTERS.inc]\n");
        return 2;
    }
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (compiler)
        g_assemble = reinterpret_cast<AssembleFunction>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
    if (!g_assemble) {
        std::fprintf(stderr, "d3dcompiler_47.dll has no D3DAssemble here\n");
        return 1;
    }
    kivo_tools::Bytes base;
    if (!BuildBaseArchive(&base)) return 1;
    kivo_tools::Bytes table;
    if (!BuildModelTable(&table)) return 1;

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d9_shaders/make_d3d9_shader_images from\n"
                      "// d3d9_base_shaders.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "D3D9BaseShaderImage", kivo_tools::PackAsText(base));
    kivo_tools::WriteTextArray(out, "D3D9ModelCodeImage", kivo_tools::PackAsText(table));
    if (std::fclose(out) != 0) return 1;
    if (argc < 3) return 0;
    kivo_tools::Bytes filters;
    if (!BuildFilterArchive(&filters)) return 1;
    out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d9_shaders/make_d3d9_shader_images from\n"
                      "// d3d9_filter_shaders.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "D3D9FilterShaderImage", kivo_tools::PackAsText(filters));
    return std::fclose(out) == 0 ? 0 : 1;
}
