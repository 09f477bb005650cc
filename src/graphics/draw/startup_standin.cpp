// Stand-in until the Direct3D back ends settle the drawing dispatchers below; the lead removes this file at merge.
#include "graphics/draw/startup_standin.h"

namespace DuZiz {

int DrawStretchedGraphOnDevice(int, int, int, int, GraphRecord*, GraphRecord*, int, int, float, float, float, float) {
    return -1;
}
int DrawRotatedGraphOnDevice(float, float, GraphRecord*, GraphRecord*, double, double, int) { return -1; }
int DrawGraphToQuadOnDevice(float, float, float, float, float, float, float, float, GraphRecord*, GraphRecord*, int) {
    return -1;
}
int DrawOvalOnDevice(int, int, int, int, uint32_t, int, int, int) { return -1; }
int DrawThickLineOnDevice(uint32_t, const float*, const float*, const float*, const float*) { return -1; }
int DrawUserVerticesOnDevice(const void*, int, int, GraphRecord*) { return -1; }

} // namespace DuZiz
