/*
 * Holds the table of graph device operations and a default set whose entries return -1, in force
 * from program start and again after each ResetGraphDeviceDispatch.
 */
#include "graphics/graph/graph_device.h"

namespace DuZiz {
namespace {
int NoCreate(GraphImage*, int) { return -1; }
int NoRelease(GraphImage*) { return -1; }
int NoWorkTextures() { return -1; }
int NoConversion(const TextureFormatRequest*, int, int, int*, int*) { return -1; }
int NoTransfer(const IntRect*, int, int, int, const BaseImage*, const BaseImage*, int, int, int, int) { return -1; }
int NoClear(int, int, int, int, int) { return -1; }
int NoCopy(int, int, int, const IntRect*, int, int, int) { return -1; }
// The entries are matched by position, so their order must follow the fields of GraphDeviceTable.
const GraphDeviceTable kNoDevice = {NoCreate, NoRelease, NoWorkTextures, NoConversion, NoTransfer, NoClear, NoCopy};
} // namespace

GraphDeviceTable GraphDeviceDispatch = kNoDevice;

void ResetGraphDeviceDispatch() { GraphDeviceDispatch = kNoDevice; }

} // namespace DuZiz
