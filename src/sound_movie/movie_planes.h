// The plane graphs of a YUV movie frame: a Y graph of one 8-bit channel
// and an interleaved UV graph of two 8-bit channels, which the movie graph
// turns into colour on the graphics processor. Shared by the Theora decoder
// and the platform players.
//
// Plane graphs are made only while a Direct3D device draws with shaders
// (interface version code above 199) and the movie did not ask for RGB
// frames only; otherwise frames stay RGB. Each plane graph carries a delete
// marker on its owner's handle field, so a graphics restart that deletes
// it sets the field back to -1 and the next frame makes it again.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

// 1 when frames may be delivered as plane graphs (noYuvPlanes: the movie's
// own refusal).
int MoviePlanesAvailable(int noYuvPlanes);

// A blank width x height graph of `channels` 8-bit channels whose handle
// goes into *handle (with a delete marker on it). 0, or -1 with *handle
// untouched.
int CreateMoviePlaneGraph(int width, int height, int channels, int* handle);

// Copies width x height pixels of `channels` bytes each, rows `pitch`
// bytes apart, into the plane graph. 0, or -1.
int TransferMoviePlane(int graph, const uint8_t* data, int width, int height, int pitch, int channels);

} // namespace DuZiz
