// Writes src/graphics/gpu/d3d11_shader_images.inc: the Direct3D 11 back
// end's base shaders compiled with D3DCompile (d3dcompiler_47.dll, so the
// writer runs under Windows or Wine) and packed as code images: a table of
// 16-bit lengths followed by the byte codes, LZ-packed and written as 6-bit
// text in writable arrays. Also the second code image (512 empty entries)
// and the filter archive image (an archive of the filter pixel shaders);
// beside it, OUTPUT_3d.inc with the 3D drawing image (2,822 entries from
// d3d11_3d_shaders.h, its light blocks written out from the one template
// of a light slot there; entries with the same macros share one
// compilation).
// The same sources give the same bytes.
// Run: cmake --build <build> --target d3d11_shader_images
#include "d3d11_shaders/d3d11_base_shaders.h"
#include "d3d11_shaders/d3d11_3d_shaders.h"
#include "d3d11_shaders/filter_shaders.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "writers/archive_writer.h"
#include "writers/packed_text_array.h"
#include <windows.h>
#include <d3dcompiler.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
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
    // The same macros give the same program: compiled once.
    bool AddCached(const char* entry, const char* target, const std::vector<Define>& defines, const char* source) {
        std::string key = std::string(entry) + target;
        for (const Define& d : defines) key += std::string(" ") + d.name + "=" + std::to_string(d.value);
        auto found = cache_.find(key);
        if (found == cache_.end()) {
            std::vector<uint8_t> code;
            if (!Compile(entry, target, defines, &code, source)) return false;
            if (code.size() > 0xFFFF) {
                std::fprintf(stderr, "%s: %u bytes do not fit a 16-bit length\n", key.c_str(), unsigned(code.size()));
                return false;
            }
            found = cache_.emplace(key, code).first;
            ++compiled_;
        }
        codes_.push_back(found->second);
        return true;
    }
    size_t Compiled() const { return compiled_; }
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
    std::map<std::string, std::vector<uint8_t>> cache_;
    size_t compiled_ = 0;
};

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
    ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", 4}, {"MASK_REVERSED", 0}});
    ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", 4}, {"MASK_REVERSED", 1}});
    for (int reversed = 0; reversed < 2; ++reversed)
        for (int channel = 0; channel < 4; ++channel)
            ok = ok && image->Add("MaskPixelMain", "ps_4_0", {{"MASK_CHANNEL", channel}, {"MASK_REVERSED", reversed}});
    ok = ok && image->Add("BlitVertexMain", "vs_4_0", {});
    ok = ok && image->Add("Blit8VertexMain", "vs_4_0", {});
    ok = ok && image->Add("BlitPixelMain", "ps_4_0", {});
    // The multiply's pixel shaders (group 7): untextured by alpha variant,
    // textured by block, ignore-colour, ignore-alpha and alpha variant.
    for (int variant = 0; variant < 2; ++variant)
        ok = ok && image->Add("PixelMain", "ps_4_0",
                              {{"PIXEL_GROUP", 7}, {"ALPHA_VARIANT", variant}, {"TEXTURED", 0}, {"IGNORE_COLOR", 0},
                               {"IGNORE_ALPHA", 0}, {"BLEND_KIND", 0}});
    for (int block = 0; block < 4; ++block)
        for (int ignoreColor = 0; ignoreColor < 2; ++ignoreColor)
            for (int ignoreAlpha = 0; ignoreAlpha < 2; ++ignoreAlpha)
                for (int variant = 0; variant < 2; ++variant)
                    ok = ok && image->Add("PixelMain", "ps_4_0",
                                          {{"PIXEL_GROUP", 7}, {"ALPHA_VARIANT", variant}, {"TEXTURED", 1},
                                           {"IGNORE_COLOR", ignoreColor}, {"IGNORE_ALPHA", ignoreAlpha},
                                           {"BLEND_KIND", block}});
    if (ok && image->Count() != 293) {
        std::fprintf(stderr, "the base image holds %u entries, not 293\n", unsigned(image->Count()));
        return false;
    }
    return ok;
}

// The light combinations in the order of the library's index tables:
// types non-increasing, numbered in lexical order.
std::vector<std::vector<int>> LightCombinations(int lights, const std::vector<int>& types) {
    std::vector<std::vector<int>> out;
    std::vector<int> position(size_t(lights), 0);
    const int kinds = int(types.size());
    for (;;) {
        bool ordered = true;
        for (int i = 1; i < lights; ++i) ordered = ordered && position[size_t(i)] <= position[size_t(i - 1)];
        if (ordered) {
            std::vector<int> combo;
            for (int p : position) combo.push_back(types[size_t(p)]);
            out.push_back(combo);
        }
        int i = lights - 1;
        while (i >= 0 && position[size_t(i)] == kinds - 1) position[size_t(i--)] = 0;
        if (i < 0) break;
        ++position[size_t(i)];
    }
    return out;
}

std::vector<Define> LightDefines(const std::vector<int>& combo, int total) {
    static const char* const kNames[6] = {"LIGHT0", "LIGHT1", "LIGHT2", "LIGHT3", "LIGHT4", "LIGHT5"};
    std::vector<Define> out;
    for (int i = 0; i < total; ++i) out.push_back({kNames[i], i < int(combo.size()) ? combo[size_t(i)] : 0});
    return out;
}

// The 3D drawing image, in the order of its sets (numbering as in
// graphics/gpu/d3d11_shader_3d.h).
bool Build3DImage(CodeImage* image) {
    using namespace DuZiz;
    const std::string text = d3d11_shaders::ThreeDShaderSource();
    const char* source = text.c_str();
    const auto six = LightCombinations(6, {0, 1, 2, 3});
    const auto three = LightCombinations(3, {0, 1, 2, 3});
    const auto noSpot = LightCombinations(3, {0, 1, 3});
    if (six.size() != 84 || three.size() != 20 || noSpot.size() != 10) return false;
    auto program = [&](const char* entry, const char* target, int kind, std::vector<Define> extra) {
        std::vector<Define> defines = {{"KIND", kind}};
        defines.insert(defines.end(), extra.begin(), extra.end());
        for (const char* name : {"FORMAT", "SPECULAR", "FOG", "GROUP", "RT_FLOAT"}) {
            bool given = false;
            for (const Define& d : defines) given = given || std::strcmp(d.name, name) == 0;
            if (!given) defines.push_back({name, std::strcmp(name, "FORMAT") == 0 ? 5 : 0});
        }
        for (int i = 0; i < 6; ++i) {
            static const char* const kNames[6] = {"LIGHT0", "LIGHT1", "LIGHT2", "LIGHT3", "LIGHT4", "LIGHT5"};
            bool given = false;
            for (const Define& d : defines) given = given || std::strcmp(d.name, kNames[i]) == 0;
            if (!given) defines.push_back({kNames[i], 0});
        }
        return image->AddCached(entry, target, defines, source);
    };
    bool ok = true;
    for (int format = 0; format < 2; ++format)
        for (int specular = 0; specular < 2; ++specular)
            for (int fog = 0; fog < 2; ++fog)
                ok = ok && program("VertexMain", "vs_4_0", 0,
                                   {{"FORMAT", 5 + format}, {"SPECULAR", specular}, {"FOG", fog}});
    for (const auto& combo : six)
        for (int group = 0; group < 7; ++group)
            for (int rt = 0; rt < 2; ++rt)
                for (int fog = 0; fog < 2; ++fog) {
                    std::vector<Define> d = LightDefines(combo, 6);
                    d.insert(d.end(), {{"SPECULAR", 1}, {"GROUP", group}, {"RT_FLOAT", rt}, {"FOG", fog}});
                    ok = ok && program("PixelMain", "ps_4_0", 1, d);
                }
    for (int format = 0; format < 2; ++format) ok = ok && program("VertexMain", "vs_4_0", 2, {{"FORMAT", 5 + format}});
    for (int format = 0; format < 2; ++format)
        for (int specular = 0; specular < 2; ++specular)
            ok = ok && program("VertexMain", "vs_4_0", 3, {{"FORMAT", 5 + format}, {"SPECULAR", specular}, {"FOG", 1}});
    for (const auto& combo : three)
        for (int format = 0; format < 2; ++format)
            for (int specular = 0; specular < 2; ++specular)
                for (int fog = 0; fog < 2; ++fog) {
                    std::vector<Define> d = LightDefines(combo, 3);
                    d.insert(d.end(), {{"FORMAT", 5 + format}, {"SPECULAR", specular}, {"FOG", fog}});
                    ok = ok && program("VertexMain", "vs_4_0", 4, d);
                }
    for (int rt = 0; rt < 2; ++rt) ok = ok && program("PixelMain", "ps_4_0", 5, {{"RT_FLOAT", rt}});
    for (int group = 0; group < 7; ++group)
        for (int rt = 0; rt < 2; ++rt) ok = ok && program("PixelMain", "ps_4_0", 6, {{"GROUP", group}, {"RT_FLOAT", rt}});
    // The vertex-lit pair's pixel program takes its lighting from the vertex
    // program: its entries differ by group, target and fog only.
    for (size_t combo = 0; combo < noSpot.size(); ++combo)
        for (int group = 0; group < 7; ++group)
            for (int rt = 0; rt < 2; ++rt)
                for (int fog = 0; fog < 2; ++fog)
                    ok = ok && program("PixelMain", "ps_4_0", 7, {{"GROUP", group}, {"RT_FLOAT", rt}, {"FOG", fog}});
    if (ok && image->Count() != size_t(kD3D11ThreeDImageEntries)) {
        std::fprintf(stderr, "the 3D image holds %u entries, not %d\n", unsigned(image->Count()),
                     kD3D11ThreeDImageEntries);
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
    const std::clock_t start3D = std::clock();
    CodeImage threeD;
    if (!Build3DImage(&threeD)) return 1;
    const kivo_tools::Bytes threeDBytes = threeD.Bytes();
    const std::string threeDText = kivo_tools::PackAsText(threeDBytes);
    std::fprintf(stderr, "3D image: %u entries, %u programs compiled, %u bytes unpacked, %u packed as text, %.1f s\n",
                 unsigned(threeD.Count()), unsigned(threeD.Compiled()), unsigned(threeDBytes.size()),
                 unsigned(threeDText.size()), double(std::clock() - start3D) / CLOCKS_PER_SEC);
    kivo_tools::Bytes filterArchive;
    if (!BuildFilterArchive(&filterArchive)) return 1;

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d11_shaders/make_d3d11_shader_images from\n"
                      "// d3d11_base_shaders.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "D3D11BaseShaderImage", kivo_tools::PackAsText(base.Bytes()));
    kivo_tools::WriteTextArray(out, "D3D11SecondShaderImage", kivo_tools::PackAsText(second.Bytes()));
    kivo_tools::WriteTextArray(out, "D3D11FilterShaderImage", kivo_tools::PackAsText(filterArchive));
    if (std::fclose(out) != 0) return 1;
    const std::string threeDPath = std::string(argv[1]).substr(0, std::strlen(argv[1]) - 4) + "_3d.inc";
    out = std::fopen(threeDPath.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", threeDPath.c_str());
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d11_shaders/make_d3d11_shader_images from\n"
                      "// d3d11_3d_shaders.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "D3D11ThreeDShaderImage", threeDText);
    return std::fclose(out) == 0 ? 0 : 1;
}
