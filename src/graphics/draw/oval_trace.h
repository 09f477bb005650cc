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

// The size of a radius as the back ends trace it: a radius past both 16,384
// and the draw target's size is cut to the larger of them, as the software
// oval cuts it, so that a huge oval costs no more than one that covers the
// target. Ovals that fit are traced unchanged.
int LimitOvalRadius(int radius, int targetWidth, int targetHeight);

} // namespace DuZiz
