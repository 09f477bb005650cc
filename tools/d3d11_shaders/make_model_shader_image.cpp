// Writes src/model/model_d3d11_shader_image.inc: the Direct3D 11 model
// shader table (2,476 entries in 18 groups) compiled from model_shaders.h
// with D3DCompile (d3dcompiler_47.dll, so the writer runs under Windows or
// Wine). The image is 2,476 16-bit little-endian code sizes (0 for an entry
// without code) followed by the codes in entry order, LZ-packed and written
// as 6-bit text in a writable array. Entries that the model shader
// selection never reaches hold no code. Identical programs are compiled
// once and their code repeated; the LZ packing stores the repeats as
// references.
// Run: cmake --build <build> --target d3d11_model_shader_image
#include "d3d11_shaders/model_shaders.h"
#include "writers/packed_text_array.h"
#include <windows.h>
#include <d3dcompiler.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using CompileFunction = decltype(&D3DCompile);
using StripFunction = decltype(&D3DStripShader);
CompileFunction g_compile = nullptr;
StripFunction g_strip = nullptr;

using Defines = std::vector<std::pair<std::string, int>>;

bool Compile(bool vertex, const Defines& defines, std::vector<uint8_t>* code) {
    std::vector<std::string> values;
    values.reserve(defines.size());
    std::vector<D3D_SHADER_MACRO> macros;
    for (const auto& d : defines) {
        values.push_back(std::to_string(d.second));
        macros.push_back({d.first.c_str(), values.back().c_str()});
    }
    macros.push_back({nullptr, nullptr});
    const char* source = d3d11_shaders::kModelShaderSource;
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = g_compile(source, std::strlen(source), "model_shaders", macros.data(), nullptr,
                           vertex ? "VertexMain" : "PixelMain", vertex ? "vs_4_0" : "ps_4_0",
                           D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &blob, &errors);
    if (FAILED(hr) || !blob) {
        std::fprintf(stderr, "%s:", vertex ? "vertex" : "pixel");
        for (const auto& d : defines) std::fprintf(stderr, " %s=%d", d.first.c_str(), d.second);
        std::fprintf(stderr, "\n%s\n", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        if (blob) blob->Release();
        return false;
    }
    if (errors) errors->Release();
    // The reflection data (names of every constant) is not needed to run a
    // pixel shader. Vertex shaders keep theirs: the runtime here cannot read
    // the input signature of a stripped one, which the input layouts need.
    ID3DBlob* stripped = nullptr;
    if (g_strip && !vertex && SUCCEEDED(g_strip(blob->GetBufferPointer(), blob->GetBufferSize(),
                                     D3DCOMPILER_STRIP_REFLECTION_DATA | D3DCOMPILER_STRIP_DEBUG_INFO |
                                         D3DCOMPILER_STRIP_TEST_BLOBS,
                                     &stripped)) && stripped) {
        blob->Release();
        blob = stripped;
    }
    const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    code->assign(p, p + blob->GetBufferSize());
    blob->Release();
    return true;
}

// Position n of the sorted triple (a >= b >= c, values 0 to top) in the
// enumeration a upward, b from 0 to a, c from 0 to b.
void Triple(int n, int top, int out[3]) {
    int i = 0;
    for (int a = 0; a <= top; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c, ++i)
                if (i == n) {
                    out[0] = a, out[1] = b, out[2] = c;
                    return;
                }
}

struct Entry {
    bool reachable = false;
    bool vertex = false;
    Defines defines;
};

Entry Vertex(int mode, int fog, int bump, int kind, int shadow, const int* types = nullptr) {
    Entry e;
    e.reachable = true;
    e.vertex = true;
    e.defines = {{"VS_MODE", mode}, {"FOG", fog}, {"BUMP", bump}, {"SKIN", kind}, {"SHADOW", shadow}};
    const int none[3] = {0, 0, 0};
    if (!types) types = none;
    e.defines.push_back({"T0", types[0]});
    e.defines.push_back({"T1", types[1]});
    e.defines.push_back({"T2", types[2]});
    return e;
}

struct PixelOptions {
    int mode = 2, alpha = 0, bump = 0, toon = 0, gradMul = 0, specAdd = 0, sphere = 0, layer = 0, shadow = 0;
    int lights = 0;
    int kinds[3] = {0, 0, 0};
};

Entry Pixel(const PixelOptions& o) {
    Entry e;
    e.reachable = true;
    e.defines = {{"PS_MODE", o.mode}, {"ALPHA", o.alpha},     {"BUMP", o.bump},       {"TOON", o.toon},
                 {"GRADMUL", o.gradMul}, {"SPECADD", o.specAdd}, {"SPHERE", o.sphere}, {"LAYER", o.layer},
                 {"SHADOW", o.shadow}, {"LIGHTS", o.lights},   {"K0", o.kinds[0]},     {"K1", o.kinds[1]},
                 {"K2", o.kinds[2]}};
    return e;
}

// X = fog + 4 (bump + 2 kind + 6 shadow).
Entry VertexOfX(int mode, int x, const int* types = nullptr) {
    return Vertex(mode, x % 4, (x / 4) % 2, (x / 8) % 3, x / 24, types);
}

// What entry n of the table holds.
Entry Describe(int n) {
    static const int kFirst[19] = {0,    2,    50,   242,  314,  554,  572,  578,  602, 608,
                                   632, 1592, 1616, 1618, 1626, 1636, 1956, 2076, 2476};
    int g = 0;
    while (n >= kFirst[g + 1]) ++g;
    const int i = n - kFirst[g];
    PixelOptions p;
    switch (g) {
    case 0:   // alternative render mode: the view-space normal
        p.mode = 4;
        p.bump = i;
        return Pixel(p);
    case 1:   // light-count pair; alternative render mode
        return VertexOfX(1, i);
    case 2:
    case 3:
    case 4: {   // light-count pixel shaders
        p.mode = 1;
        p.alpha = i % 2;
        p.lights = (i / 2) % 6 + 1;
        const int j = i / 12;
        if (g == 2) {
            p.toon = 1;
            p.bump = j % 2, p.specAdd = (j / 2) % 2, p.gradMul = (j / 4) % 2, p.shadow = j / 8;
        } else if (g == 3) {
            p.toon = 2;
            p.sphere = j % 3, p.shadow = j / 3;
        } else {
            p.bump = j % 2, p.layer = (j / 2) % 5, p.shadow = j / 10;
        }
        return Pixel(p);
    }
    case 5:   // material types 3 to 8: unlit
        if (i < 6) return Entry();
        p.alpha = i % 2;
        return Pixel(p);
    case 6:   // outline while drawing into a shadow map
        return Vertex(3, 0, i % 2, i / 2, 0);
    case 7:   // outline
        return VertexOfX(3, i);
    case 8:   // drawing into a shadow map
        return Vertex(4, 0, i % 2, i / 2, 0);
    case 9:   // lighting off; material types 3 to 8
        return VertexOfX(2, i);
    case 10: {   // light-type pair
        int types[3];
        Triple(i % 20, 3, types);
        return VertexOfX(0, i / 20, types);
    }
    case 11:   // toon materials into a shadow map
        if (!(i < 4 || (i >= 12 && i < 22 && (i - 12) % 4 < 2))) return Entry();
        p.mode = 3;
        p.alpha = i % 2;
        return Pixel(p);
    case 12:   // other materials and the outline into a shadow map
        p.mode = 3;
        p.alpha = i;
        return Pixel(p);
    case 13:   // toon materials, lighting off
        if (i >= 6) return Entry();
        p.alpha = i % 2;
        p.toon = i < 4 ? 1 : 2;
        p.gradMul = i < 4 ? i / 2 : 0;
        return Pixel(p);
    case 14:   // other materials, lighting off; the outline
        p.alpha = i % 2;
        p.layer = i / 2;
        return Pixel(p);
    default: {   // 15 to 17: light-type pixel shaders
        p.mode = 0;
        p.alpha = i % 2;
        int kinds[3];
        Triple((i / 2) % 10, 2, kinds);
        std::memcpy(p.kinds, kinds, sizeof(kinds));
        const int j = i / 20;
        if (g == 15) {
            p.toon = 1;
            p.bump = j % 2, p.specAdd = (j / 2) % 2, p.gradMul = (j / 4) % 2, p.shadow = j / 8;
        } else if (g == 16) {
            p.toon = 2;
            p.sphere = j % 3, p.shadow = j / 3;
        } else {
            p.bump = j % 2, p.layer = (j / 2) % 5, p.shadow = j / 10;
        }
        return Pixel(p);
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_model_shader_image OUTPUT.inc\n");
        return 2;
    }
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (compiler) g_compile = reinterpret_cast<CompileFunction>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
    if (!g_compile) {
        std::fprintf(stderr, "d3dcompiler_47.dll has no D3DCompile here\n");
        return 1;
    }
    g_strip = reinterpret_cast<StripFunction>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DStripShader")));
    const DWORD start = GetTickCount();
    constexpr int kEntries = 2476;
    std::vector<std::vector<uint8_t>> codes(kEntries);
    std::map<std::pair<bool, Defines>, std::vector<uint8_t>> compiled;
    int empty = 0;
    size_t total = 0;
    for (int n = 0; n < kEntries; ++n) {
        const Entry e = Describe(n);
        if (!e.reachable) {
            ++empty;
            continue;
        }
        auto key = std::make_pair(e.vertex, e.defines);
        auto found = compiled.find(key);
        if (found == compiled.end()) {
            std::vector<uint8_t> code;
            if (!Compile(e.vertex, e.defines, &code)) return 1;
            if (code.size() > 0xFFFF) {
                std::fprintf(stderr, "entry %d: %u bytes do not fit a 16-bit size\n", n, unsigned(code.size()));
                return 1;
            }
            found = compiled.emplace(key, code).first;
        }
        codes[n] = found->second;
        total += codes[n].size();
    }
    std::vector<uint8_t> image;
    image.reserve(kEntries * 2 + total);
    for (const auto& c : codes) {
        image.push_back(uint8_t(c.size() & 0xFF));
        image.push_back(uint8_t(c.size() >> 8));
    }
    for (const auto& c : codes) image.insert(image.end(), c.begin(), c.end());
    const std::string text = kivo_tools::PackAsText(image);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/d3d11_shaders/make_model_shader_image from\n"
                      "// model_shaders.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "D3D11ModelShaderImage", text);
    if (std::fclose(out) != 0) return 1;
    std::printf("%d entries, %d without code, %u programs compiled; image %u bytes, text %u; %lu ms\n",
                kEntries, empty, unsigned(compiled.size()), unsigned(image.size()), unsigned(text.size()),
                static_cast<unsigned long>(GetTickCount() - start));
    return 0;
}
