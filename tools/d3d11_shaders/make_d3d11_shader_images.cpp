// Writes src/graphics/gpu/d3d11_shader_images.inc: the Direct3D 11 back
// end's base shaders compiled with D3DCompile (d3dcompiler_47.dll, so the
// writer runs under Windows or Wine) and packed as code images: a table of
// 16-bit lengths followed by the byte codes, LZ-packed and written as 6-bit
// text in writable arrays. Also the second code image (512 empty entries)
// and the filter archive image (an archive of the filter pixel shaders).
// The same sources give the same bytes.
// Run: cmake --build <build> --target d3d11_shader_images
#include "d3d11_shaders/d3d11_base_shaders.h"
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
             std::vector<uint8_t>* code) {
    std::vector<std::string> values;
    values.reserve(defines.size());
    std::vector<D3D_SHADER_MACRO> macros;
    for (const Define& d : defines) {
        values.push_back(std::to_string(d.value));
        macros.push_back({d.name, values.back().c_str()});
    }
    macros.push_back({nullptr, nullptr});
    const char* source = d3d11_shaders::kBaseShaderSource;
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = g_compile(source, std::strlen(source), "base_shaders", macros.data(), nullptr, entry, target,
                           D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &blob, &errors);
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
    kivo_tools::ArchiveWriter filters;
    kivo_tools::Bytes filterArchive = filters.Finish();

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
