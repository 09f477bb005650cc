// The autotile joining of the map-chip range command: which of five piece
// variants each quarter of an autotile cell shows, by whether its
// neighbours hold the same autotile.
// Pure functions. Main thread or any.
#pragma once
#include <cstdint>

// Variant 0-4 of one quarter from its vertical, horizontal and diagonal
// neighbours: 0 neither side, 1 only the vertical, 2 only the horizontal,
// 3 both sides but not the diagonal, 4 all three.
int32_t GetAutotileQuarterVariant(bool vertical, bool horizontal, bool diagonal);
// The piece code d0 x 1000 + d1 x 100 + d2 x 10 + d3 (top-left, top-right,
// bottom-left, bottom-right) from the nine same-flags of a 3 x 3
// neighbourhood, row by row from the upper left; the centre is not read.
int32_t ComputeAutotilePieceCode(const bool same[9]);
