// The Live2D shader archives embedded in the program, one per Direct3D
// interface: each an archive of the data layer's format, LZ-packed and
// written as 6-bit text. A blob is decoded from its text in place, once
// per process, so it lives in writable memory; its flag stays 1 once set.
// Written by tools/live2d_shaders (make_live2d_shader_blobs).
#pragma once
#include <cstddef>

namespace DuZiz {

extern char Live2DShaderBlobD3D9[];
extern const size_t Live2DShaderBlobD3D9Length;   // characters, terminator excluded
extern int Live2DShaderBlobD3D9Decoded;
extern char Live2DShaderBlobD3D11[];
extern const size_t Live2DShaderBlobD3D11Length;
extern int Live2DShaderBlobD3D11Decoded;

} // namespace DuZiz
