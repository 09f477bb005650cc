// Stand-in until graphics start-up, presentation and the GPU layer's dispatch land; the lead removes this file at merge.
#include "graphics/draw/startup_standin.h"
#include "core/sine_table.h"

namespace DuZiz {

int PresentFrameRefreshBackBuffer() { return 0; }

int TableSinCos(float angle, float* outSin, float* outCos) {
    if (angle >= -10.0f && angle <= 10.0f) {
        int i = SineTableIndex(angle);
        *outSin = SineTable[i];
        *outCos = SineTable[(i + 16384) & (kSineTableSize - 1)];
        return 0;
    }
    SinCosFloat(outSin, outCos, angle);
    return 0;
}

int BindDepthBufferForDrawTarget() { return 0; }

int FlushPendingVertices(int) { return 0; }

int UpdateDrawDiffuseColor() { return 0; }
int SetDeviceTextureFilter(int) { return 0; }
int SetDeviceBackgroundColor(int, int, int) { return 0; }
int SetDeviceMaxAnisotropy(int) { return 0; }
int SetDeviceBlendGraph(GraphRecord*, int, const int*) { return 0; }
int SetDeviceDrawTarget(GraphRecord*, GraphRecord*, void*) { return 0; }
int StartFrontScreenRefreshTimer(int) { return 0; }
int SetDeviceDrawArea() { return 0; }
int ClearDeviceDrawTarget() { return 0; }
int ResetDeviceDepthBuffer(GraphRecord*) { return 0; }
int GetDeviceDrawTargetPixel(int, int) { return -1; }
int SetDeviceProjectionMatrix() { return 0; }

int DrawGraphOnDevice(int, int, GraphRecord*, GraphRecord*, int, int, float, float) { return -1; }
int DrawStretchedGraphOnDevice(int, int, int, int, GraphRecord*, GraphRecord*, int, int, float, float, float, float) {
    return -1;
}
int DrawRotatedGraphOnDevice(float, float, GraphRecord*, GraphRecord*, double, double, int) { return -1; }
int DrawGraphToQuadOnDevice(float, float, float, float, float, float, float, float, GraphRecord*, GraphRecord*, int) {
    return -1;
}
int DrawGraphQuadListOnDevice(const GraphQuadList*, GraphRecord*, GraphRecord*) { return -1; }
int DrawFilledRectOnDevice(int, int, int, int, uint32_t) { return -1; }
int DrawBoxOutlineOnDevice(int, int, int, int, uint32_t) { return -1; }
int DrawLineOnDevice(int, int, int, int, uint32_t) { return -1; }
int DrawTestCircleOnDevice(uint32_t) { return -1; }
int DrawOvalOnDevice(int, int, int, int, uint32_t, int, int, int) { return -1; }
int DrawTriangleOnDevice(int, int, int, int, int, int, uint32_t, int) { return -1; }
int DrawThickLineOnDevice(uint32_t, const float*, const float*, const float*, const float*) { return -1; }
int DrawUserVerticesOnDevice(const void*, int, int, GraphRecord*) { return -1; }

} // namespace DuZiz
