/*
 * Holds the two text blobs and takes their lengths by sizeof, since the header declares the arrays
 * without a size.
 */
#include "model/live2d_shader_blobs.h"

namespace DuZiz {

#include "model/live2d_shader_blobs.inc"

const size_t Live2DShaderBlobD3D9Length = sizeof Live2DShaderBlobD3D9 - 1;
const size_t Live2DShaderBlobD3D11Length = sizeof Live2DShaderBlobD3D11 - 1;
int Live2DShaderBlobD3D9Decoded = 0;
int Live2DShaderBlobD3D11Decoded = 0;

} // namespace DuZiz
