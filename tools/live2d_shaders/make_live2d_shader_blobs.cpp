// Writes src/model/live2d_shader_blobs.inc: the Live2D shader programs of
// live2d_shader_programs.h packed into one archive per Direct3D interface
// (default key), LZ-packed and written as 6-bit text in writable arrays.
// Run: cmake --build <build> --target live2d_shader_blobs
#include "live2d_shaders/live2d_shader_programs.h"
#include "writers/archive_writer.h"
#include "writers/packed_text_array.h"
#include <cstdio>
#include <string>

namespace {

template <size_t N> std::string BlobText(const live2d_shaders::ShaderProgram (&programs)[N]) {
    kivo_tools::ArchiveWriter writer;
    for (const auto& program : programs) {
        std::string text = program.text;
        writer.AddFile(program.path, kivo_tools::Bytes(text.begin(), text.end()));
    }
    return kivo_tools::PackAsText(writer.Finish());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_live2d_shader_blobs OUTPUT.inc\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Written by tools/live2d_shaders/make_live2d_shader_blobs from\n"
                      "// live2d_shader_programs.h; do not edit.\n");
    kivo_tools::WriteTextArray(out, "Live2DShaderBlobD3D9", BlobText(live2d_shaders::kD3D9Programs));
    kivo_tools::WriteTextArray(out, "Live2DShaderBlobD3D11", BlobText(live2d_shaders::kD3D11Programs));
    return std::fclose(out) == 0 ? 0 : 1;
}
