// Writes src/graphics/d3d9/d3d9_shader_images.inc: the Direct3D 9 back
// end's base shaders assembled with D3DAssemble (d3dcompiler_47.dll, so the
// writer runs under Windows or Wine) into shader model 2 code and stored as
// the files of an archive, and the model code table (512 16-bit lengths
// followed by the codes of the model programs, d3d9_model_shaders.h;
// blocks without a program are empty). Each image is LZ-packed and written as 6-bit text in a writable
// array. The same sources give the same bytes.
// Run: cmake --build <build> --target d3d9_shader_images
#include "d3d9_shaders/d3d9_base_shaders.h"
#include "d3d9_shaders/d3d9_model_shaders.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "writers/archive_writer.h"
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

std::string PackText(const kivo_tools::Bytes& image) {
    kivo_tools::Bytes packed(DuZiz::LzWorstCaseSize(image.size()));
    packed.resize(DuZiz::EncodeLz(image.data(), image.size(), packed.data()));
    std::string text(DuZiz::EncodeBase64Text(packed.data(), packed.size(), nullptr), '\0');
    DuZiz::EncodeBase64Text(packed.data(), packed.size(), text.data());
    return text;
}

void WriteArray(FILE* out, const char* name, const std::string& text) {
    std::fprintf(out, "char %s[] =\n", name);
    for (size_t i = 0; i < text.size(); i += 96) std::fprintf(out, "    \"%s\"\n", text.substr(i, 96).c_str());
    std::fprintf(out, "    ;\n");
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

// The model code table: the programs of every word the numbering gives a
// block, each block written once.
bool BuildModelTable(kivo_tools::Bytes* out) {
    std::vector<kivo_tools::Bytes> blocks(DuZiz::kD3D9ModelCodeBlocks);
    kivo_tools::Bytes code;
    char name[64];
    for (int outline = 0; outline < 2; ++outline)
        for (int skinned = 0; skinned < 2; ++skinned)
            for (int light = 0; light < 2; ++light)
                for (int specular = 0; specular < 2; ++specular) {
                    if (outline && (light || specular)) continue;
                    const int word = specular + 2 * (light ? 10 : 0) + 320 * skinned + 3840 * (outline ? 2 : 0);
                    const int block = DuZiz::D3D9ModelVertexProgram(word);
                    std::snprintf(name, sizeof name, "model vertex %d", word);
                    if (block < 0 || !Assemble(name, d3d9_shaders::ModelVertexShader(specular, light, skinned, outline), &code))
                        return false;
                    blocks[size_t(block)] = code;
                }
    for (int specular = 0; specular < 2; ++specular) {
        const int block = DuZiz::D3D9ModelPixelProgram(specular);
        if (block < 0 || !Assemble("model pixel", d3d9_shaders::ModelPixelShader(specular), &code)) return false;
        blocks[size_t(block)] = code;
    }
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_d3d9_shader_images OUTPUT.inc\n");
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
    WriteArray(out, "D3D9BaseShaderImage", PackText(base));
    WriteArray(out, "D3D9ModelCodeImage", PackText(table));
    return std::fclose(out) == 0 ? 0 : 1;
}
