// Stand-in until the GPU mask functions land; the lead removes this file at merge.
#include "graphics/draw/mask_standin.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

int ReleaseMaskTexturesOnDevice() { return 0; }
int CreateMaskScreenOnDevice(int, int) { return -1; }
int UploadMaskScreenOnDevice(int, int) { return -1; }
int ReleaseMaskScreenOnDevice() { return 0; }
int ApplyMaskScreenOnDevice() { return 0; }
int BeginMaskedDrawOnDevice(const IntRect*, const IntRect*) { return -1; }
int EndMaskedDrawOnDevice(const IntRect*) { return -1; }
int FillMaskScreenOnDevice(int) { return -1; }
int UpdateMaskRectOnDevice(const IntRect*) { return -1; }

} // namespace DuZiz
