// Writes src/graphics/gpu/d3d11_shader_images.inc: the Direct3D 11 back
// end's base shaders compiled with D3DCompile (d3dcompiler_47.dll, so the
// writer runs under Windows or Wine) and packed as code images: a table of
// 16-bit lengths followed by the byte codes, LZ-packed and written as 6-bit
// text in writable arrays. Also the second code image (512 empty entries)
// and the filter archive image (an archive of the filter pixel shaders).
// The same sources give the same bytes.
// Run: cmake --build <build> --target d3d11_shader_images
#include "d3d11_shaders/d3d11_base_shaders.h"
#include "d3d11_shaders/filter_shaders.h"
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

using CompileFunction = decltype(&D3DCompile);
CompileFunction g_compile = nullptr;

struct Define {
    const char* name;
    int value;
};

bool Compile(const char* entry, const char* target, const std::vector<Define>& defines,
             std::vector<uint8_t>* code, const char* source = d3d11_shaders::kBaseShaderSource, bool quiet = false) {
    std::vector<std::string> values;
    values.reserve(defines.size());
    std::vector<D3D_SHADER_MACRO> macros;
    for (const Define& d : defines) {
        values.push_back(std::to_string(d.value));
        macros.push_back({d.name, values.back().c_str()});
    }
    macros.push_back({nullptr, nullptr});
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = g_compile(source, std::strlen(source), "base_shaders", macros.data(), nullptr, entry, target,
                           D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &blob, &errors);
    if ((FAILED(hr) || !blob) && quiet) {
        if (errors) errors->Release();
        if (blob) blob->Release();
        return false;
    }
    if (FAILED(hr) || !blob) {
        std::fprintf(stderr, "%s (%s):", entry, target);
        for (const Define& d : defines) std::fprintf(stderr, " %s=%d", d.name, d.value);
        std::fprintf(stderr, "\n%s\n", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return false;
    }
    if (errors) errors->Release();
    const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    code->assign(p, p + blob->GetBufferSize());
    blob->Release();
    return true;
}

class CodeImage {
public:
    bool Add(const char* entry, const char* target, const std::vector<Define>& defines) {
        std::vector<uint8_t> code;
        if (!Compile(entry, target, defines, &code)) return false;
        if (code.size() > 0xFFFF) {
            std::fprintf(stderr, "%s: %u bytes do not fit a 16-bit length\n", entry, unsigned(code.size()));
            return false;
        }
        codes_.push_back(code);
        return true;
    }
    void AddEmpty() { codes_.emplace_back(); }
    kivo_tools::Bytes Bytes() const {
        kivo_tools::Bytes out;
        for (const auto& c : codes_) {
            out.push_back(uint8_t(c.size() & 0xFF));
            out.push_back(uint8_t(c.size() >> 8));
        }
        for (const auto& c : codes_) out.insert(out.end(), c.begin(), c.end());
        return out;
    }
    size_t Count() const { return codes_.size(); }

private:
    std::vector<std::vector<uint8_t>> codes_;
};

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

// The base image, in the order of its sets.
bool BuildBaseImage(CodeImage* image) {
    bool ok = true;
    for (int format = 0; format < 8; ++format) ok = ok && image->Add("VertexMain", "vs_4_0", {{"VERTEX_FORMAT", format}});
    for (int group = 0; group < 7; ++group)
        for (int variant = 0; variant < 2; ++variant)
            ok = ok && image->Add("PixelMain", "ps_4_0",
                                  {{"PIXEL_GROUP", group}, {"ALPHA_VARIANT", variant}, {"TEXTURED", 0},
                                   {"IGNORE_COLOR", 0}, {"IGNORE_ALPHA", 0}, {"BLEND_KIND", 0}});
    for (int block = 0; block < 4; ++block)
        for (int group = 0; group < 7; ++group)
            for (int ignoreColor = 0; ignoreColor < 2; ++ignoreColor)
                for (int ignoreAlpha = 0; ignoreAlpha < 2; ++ignoreAlpha)
                    for (int variant = 0; variant < 2; ++variant)
                        ok = ok && image->Add("PixelMain", "ps_4_0",
                                              {{"PIXEL_GROUP", group}, {"ALPHA_VARIANT", variant}, {"TEXTURED", 1},
                                               {"IGNORE_COLOR", ignoreColor}, {"IGNORE_ALPHA", ignoreAlpha},
                                               {"BLEND_KIND", block}});
    ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", -1}, {"MASK_REVERSED", 0}});
    ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", -1}, {"MASK_REVERSED", 1}});
    for (int reversed = 0; reversed < 2; ++reversed)
        for (int channel = 0; channel < 4; ++channel)
            ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", channel}, {"MASK_REVERSED", reversed}});
    ok = ok && image->Add("BlitVertexMain", "vs_4_0", {});
    ok = ok && image->Add("Blit8VertexMain", "vs_4_0", {});
    ok = ok && image->Add("BlitPixelMain", "ps_4_0", {});
    if (ok && image->Count() != 259) {
        std::fprintf(stderr, "the base image holds %u entries, not 259\n", unsigned(image->Count()));
        return false;
    }
    return ok;
}

// The filter programs: archive file name and macros.
struct FilterProgram {
    const char* name;
    std::vector<Define> defines;
};

std::vector<FilterProgram> FilterPrograms() {
    std::vector<FilterProgram> list;
    // The plain and premultiplied-colour pairs.
    struct Pair {
        const char* plain;
        const char* pma;
        const char* filter;
        std::vector<Define> extra;
    };
    const std::vector<Pair> pairs = {
        {"BrightnessScale.pso", "BrightnessScale_PMA.pso", "FILTER_BRIGHTNESSSCALE", {}},
        {"Invert.pso", "Invert_PMA.pso", "FILTER_INVERT", {}},
        {"GradientMap.pso", "GradientMap_PMA.pso", "FILTER_GRADIENTMAP", {}},
        {"GradientMapRev.pso", "GradientMapRev_PMA.pso", "FILTER_GRADIENTMAP", {{"REVERSE", 1}}},
        {"Replacement.pso", "Replacement_PMA.pso", "FILTER_REPLACEMENT", {}},
        {"TwoColor.pso", "TwoColor_PMA.pso", "FILTER_TWOCOLOR", {}},
        {"BrightClipLess.pso", "BrightClipLess_PMA.pso", "FILTER_BRIGHTCLIP", {}},
        {"BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "FILTER_BRIGHTCLIP", {{"FILL", 1}}},
        {"BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "FILTER_BRIGHTCLIP", {{"GREATER", 1}}},
        {"BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso", "FILTER_BRIGHTCLIP",
         {{"GREATER", 1}, {"FILL", 1}}},
        {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "FILTER_HSB", {}},
        {"Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "FILTER_HSB", {{"HUE_LOCK", 1}}},
        {"Level.pso", "Level_PMA.pso", "FILTER_LEVEL", {}},
    };
    for (const Pair& p : pairs) {
        std::vector<Define> plain = p.extra, pma = p.extra;
        plain.push_back({p.filter, 1});
        pma.push_back({p.filter, 1});
        pma.push_back({"PMA", 1});
        list.push_back({p.plain, plain});
        list.push_back({p.pma, pma});
    }
    const std::vector<FilterProgram> singles = {
        {"Bicubic.pso", {{"FILTER_BICUBIC", 1}}},
        {"SSAO.pso", {{"FILTER_SSAO", 1}, {"SSAO_PASS", 0}}},
        {"SSAO_Blur.pso", {{"FILTER_SSAO", 1}, {"SSAO_PASS", 1}}},
        {"SSAO_MIX.pso", {{"FILTER_SSAO", 1}, {"SSAO_PASS", 2}}},
        {"DownScaleX2.pso", {{"FILTER_DOWNSCALE", 1}, {"TAPS", 1}}},
        {"DownScaleX4.pso", {{"FILTER_DOWNSCALE", 1}, {"TAPS", 4}}},
        {"DownScaleX8.pso", {{"FILTER_DOWNSCALE", 1}, {"TAPS", 16}}},
        {"Y2uv2ToRgb.pso", {{"FILTER_YUV", 1}}},
        {"Y2uv1ToRgb.pso", {{"FILTER_YUV", 1}, {"WITH_UV", 1}}},
        {"Y2uv2ToRgb_RRA.pso", {{"FILTER_YUV", 1}, {"RIGHT_ALPHA", 1}}},
        {"Y2uv1ToRgb_RRA.pso", {{"FILTER_YUV", 1}, {"WITH_UV", 1}, {"RIGHT_ALPHA", 1}}},
        {"FloatColorScale.pso", {{"FILTER_FLOATSCALE", 1}}},
        {"PremultipliedAlpha.pso", {{"FILTER_PREMULTIPLY", 1}}},
        {"Lanczos3.pso", {{"FILTER_LANCZOS3", 1}}},
        {"Gauss_08Pixel_PS.pso", {{"FILTER_GAUSS", 1}, {"TAPS", 4}}},
        {"Gauss_16Pixel_PS.pso", {{"FILTER_GAUSS", 1}, {"TAPS", 8}}},
        {"Gauss_32Pixel_PS.pso", {{"FILTER_GAUSS", 1}, {"TAPS", 16}}},
        {"InterpolatedAlpha.pso", {{"FILTER_INTERPOLATE", 1}}},
        {"Mono.pso", {{"FILTER_MONO", 1}}},
    };
    list.insert(list.end(), singles.begin(), singles.end());
    return list;
}

// The archive of the filter programs.
bool BuildFilterArchive(kivo_tools::Bytes* out) {
    // Files stored as they are, so that a program is read in place.
    kivo_tools::ArchiveWriterOptions options;
    options.noKey = true;
    options.lz = kivo_tools::PackChoice::Never;
    options.huffman = kivo_tools::PackChoice::Never;
    kivo_tools::ArchiveWriter archive(options);
    for (const FilterProgram& program : FilterPrograms()) {
        std::vector<uint8_t> code;
        if (!Compile("Main", "ps_4_0", program.defines, &code, d3d11_shaders::kFilterShaderSource)) {
            std::fprintf(stderr, "filter program %s\n", program.name);
            return false;
        }
        if (!archive.AddFile(program.name, kivo_tools::Bytes(code.begin(), code.end()))) return false;
    }
    *out = archive.Finish();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_d3d11_shader_images OUTPUT.inc\n");
        return 2;
    }
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (compiler) g_compile = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
    if (!g_compile) {
        std::fprintf(stderr, "d3dcompiler_47.dll has no D3DCompile here\n");
        return 1;
    }
    CodeImage base;
    if (!BuildBaseImage(&base)) return 1;
    CodeImage second;
    for (int i = 0; i < 512; ++i) second.AddEmpty();
    kivo_tools::Bytes filterArchive;
    if (!BuildFilterArchive(&filterArchive)) return 1;

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d11_shaders/make_d3d11_shader_images from\n"
                      "// d3d11_base_shaders.h; do not edit.\n");
    WriteArray(out, "D3D11BaseShaderImage", PackText(base.Bytes()));
    WriteArray(out, "D3D11SecondShaderImage", PackText(second.Bytes()));
    WriteArray(out, "D3D11FilterShaderImage", PackText(filterArchive));
    return std::fclose(out) == 0 ? 0 : 1;
}
