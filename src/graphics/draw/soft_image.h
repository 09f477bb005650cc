// Soft images: handles of type 2 ("SoftImage") that each own one base
// image in main memory, independent of any graphics device. The engine
// creates one as large as the game screen, copies the current draw target
// into it, turns it into a graph and removes it again.
//
// Callers: library start-up and shut-down (InitializeSoftImage,
// TerminateSoftImage); the screen-mode change and the engine
// (DeleteAllSoftImages); the engine's screen captures.
// Bad input: a dead handle gives -1 without logging; a capture rectangle
// with a width or height not above 0, or larger than the soft image, gives
// -1 with nothing copied. A failed creation deletes its half-made handle.
// Main thread only.
#pragma once
#include "core/handle_manager.h"
#include "graphics/base_image.h"

namespace DuZiz {

constexpr int kSoftImageMaxHandles = 8192;

struct SoftImageRecord {
    HandleHeader header;
    BaseImage image;   // X8R8G8B8, owned
};

int InitializeSoftImage();
int TerminateSoftImage();
int DeleteAllSoftImages();
int CreateSoftImageBlank(int width, int height);
int RemoveSoftImage(int handle);
int CaptureDrawScreenToSoftImage(int x1, int y1, int x2, int y2, int handle);
// The record of a live soft image (after its pending load), or null.
SoftImageRecord* GetSoftImageRecord(int handle);
// A new graph from the soft image's base image; -1 for a bad handle.
int MakeGraphFromSoftImage(int handle);

} // namespace DuZiz
