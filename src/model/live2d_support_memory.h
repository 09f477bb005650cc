// The memory rule of the Live2D support code: every support object (JSON
// values, vectors, the id pool and its id strings, the drawing-side objects
// and the model object of a Live2D model handle) comes from one tagged
// tracked allocation and goes back by running its destructor and then the
// tracked free, so every leak shows in the library's allocation dump under
// the support code's source name.
// Callers: the Live2D module and its support classes. Main thread only.
#pragma once
#include <cstddef>

namespace DuZiz {

// The source name that tags the support code's blocks in the dump, and the
// lines of its kinds of block.
inline constexpr const char* kLive2DSupportSource = "DoZidERadErav2OVudede4";
constexpr int kLive2DSupportObjectLine = 67;
constexpr int kLive2DStringTextLine = 1354;
constexpr int kLive2DStringCharCodeLine = 1521;
constexpr int kLive2DStringWideLine = 1551;

// A tracked block for one support object; null when out of memory.
void* Live2DSupportAlloc(std::size_t size);
// Null is ignored.
void Live2DSupportFree(void* block);

// Runs the object's (virtual) destructor, then frees its block; null is
// ignored. Every object passed here was made with Live2DSupportAlloc and
// constructed in place, and its class has no second base.
template <class T> void DeleteLive2DObject(T* object) {
    if (!object) return;
    object->~T();
    Live2DSupportFree(object);
}

} // namespace DuZiz
