/*
 * Wraps the graph functions for the planes of a movie frame: a check whether planes can be used,
 * the making of a blank 8-bit plane graph, and the copying of decoded rows into it. A caller
 * checks first, creates a graph per plane, then transfers each frame's data into the graphs it
 * holds.
 */
#include "sound_movie/movie_planes.h"
#include "core/handle_manager.h"
#include "graphics/base_image.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"

namespace DuZiz {

int MoviePlanesAvailable(int noYuvPlanes) {
    return noYuvPlanes == 0 && IsGpuPath() && GetGraphicsApiVersionCode() > 199 ? 1 : 0;
}

int CreateMoviePlaneGraph(int width, int height, int channels, int* handle) {
    if (width < 1 || height < 1) return -1;
    GraphCreateSettings s;
    InitGraphCreateSettings(&s, 32, 0, 0);
    s.channelCount = channels;
    s.channelBits = 8;
    const int graph = CreateEmptyGraphRequest(&s, width, height, nullptr, 0, 0, 0, 0);
    if (graph < 0) return -1;
    *handle = graph;
    SetHandleDeleteMarker(graph, handle);
    return 0;
}

int TransferMoviePlane(int graph, const uint8_t* data, int width, int height, int pitch, int channels) {
    BaseImage image{};
    SetColorFormatFromMasks(&image.format, 0, 0, 0, 0, 0, channels, 8, 0);
    image.width = width;
    image.height = height;
    image.pitch = pitch;
    // The image only borrows the caller's rows as the source of the copy; the cast is there
    // because the field is not const.
    image.pixels = const_cast<uint8_t*>(data);
    return BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0, 0) >= 0 ? 0 : -1;
}

} // namespace DuZiz
