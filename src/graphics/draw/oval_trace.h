// The integer trace of an axis-aligned oval that the Direct3D back ends
// draw ovals with: for a filled oval, one call per row with its half width
// (rows may repeat); for an outline, one call per boundary point (relative
// to the centre; duplicates possible). The trace steps along the larger
// radius with an accumulator for the smaller one. A zero radius traces
// nothing; negative radii count as their size.
#pragma once

namespace DuZiz {

void TraceOvalRows(int radiusX, int radiusY, void (*row)(void* user, int dy, int halfWidth), void* user);
void TraceOvalPoints(int radiusX, int radiusY, void (*point)(void* user, int dx, int dy), void* user);

} // namespace DuZiz
