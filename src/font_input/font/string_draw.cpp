// String layout and drawing: the string core that lays a UTF-16 string out
// glyph by glyph and measures or draws it, the hardware draw paths (glyphs
// drawn from the cache texture as graphs), the software draw paths (glyph
// pixels written into a software image, through a work image where the
// blend mode or antialiasing needs one), and the public string functions.
#include "font_input/font/font_internal.h"
#include "font_input/font/draw_access.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/device_dispatch.h"
#include "core/char_code.h"
#include "core/format_engine.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg_draw.h"
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace DuZiz {

// Nonzero while the string core runs. The core sets it after its device check and clears it
// through its finish lambda, so a new exit placed after that point must also return through
// finish.
int StringDrawingFlag = 0;

namespace {

const char kSource[] = "ViDodu";

// Scratch arrays shared by every core call for strings of up to 1024 units; longer strings get a
// heap block instead. A core call started inside another would overwrite the codes the outer one
// is still walking.
uint32_t g_coreCodes[1024];
uint32_t g_coreSelectors[1024];

struct Rgb {
    int r, g, b;
};

// Replaces the low 24 bits of the brightness and keeps the top byte, then passes the result to the
// path in use. The early return matters because the core sets the brightness again for each glyph,
// usually to the value it already has.
void SetBright(uint32_t value) {
    uint32_t* field = DrawStateBrightField();
    if ((*field & 0xFFFFFF) == (value & 0xFFFFFF)) return;
    *field = (*field & 0xFF000000u) | (value & 0xFFFFFF);
    if (IsGpuPath()) UpdateDrawDiffuseColor();
    else MemImg_SetDrawBright(*field);
}

// Rounds toward zero, so -1.5 becomes -1. Places that need rounding down call std::floor instead.
int Trunc(double v) { return int(v); }

// The software screen's colour format (32-bit unless the screen is 16-bit).
const ColorFormat* SoftFormat() { return MemImg_GetColorFormat(GetScreenColorBits() == 16 ? 0 : 1, 0, 0); }

// Turns a colour into channels of 0 to 255. Hardware colours are plain 0xRRGGBB; software colours
// are unpacked by the screen format's masks and stretched, so the 5-bit value 16 becomes 16 * 255
// / 31 = 131.
Rgb SplitColor(uint32_t c, bool hardware) {
    if (hardware) return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)};
    const ColorFormat* f = SoftFormat();
    auto ch = [&](uint32_t mask, int shift, int width) {
        // A channel with no bits would make max zero, so it is answered before the division.
        if (width == 0) return 0;
        uint32_t max = (1u << width) - 1;
        return int(((c & mask) >> shift) * 255 / max);
    };
    return {ch(f->redMask, f->redShift, f->redWidth), ch(f->greenMask, f->greenShift, f->greenWidth),
            ch(f->blueMask, f->blueShift, f->blueWidth)};
}

// The reverse of the software half of SplitColor: it keeps the top bits of each channel. With 5
// bits, 131 >> 3 gives 16 again. Alpha and unused bits come out as zero.
uint32_t PackSoft(Rgb c) {
    const ColorFormat* f = SoftFormat();
    return (uint32_t(c.r >> (8 - f->redWidth)) << f->redShift) | (uint32_t(c.g >> (8 - f->greenWidth)) << f->greenShift) |
           (uint32_t(c.b >> (8 - f->blueWidth)) << f->blueShift);
}

// The text and edge colours of a draw, modulated by the draw brightness:
// as channels (the brightness of the graph path) and as the pixel values
// that the software blit writes, without alpha or unused bits.
struct TextColours {
    Rgb body, edge;
    uint32_t bodyPixel, edgePixel;
};

// Both BlitGlyph's pixel values and ChooseKey's comparison come from here, so the key is tested
// against exactly what the blit will write. The result depends on the brightness at the time of
// the call.
TextColours ModulatedColours(uint32_t color, uint32_t edgeColor, bool hardware) {
    TextColours t{SplitColor(color, hardware), SplitColor(edgeColor, hardware), color, edgeColor};
    const uint32_t bright = *DrawStateBrightField() & 0xFFFFFF;
    // White brightness changes nothing, so the caller's packed pixels are kept as passed, without
    // a trip through the channels.
    if (bright != 0xFFFFFF) {
        Rgb br{int(bright >> 16 & 255), int(bright >> 8 & 255), int(bright & 255)};
        for (Rgb* c : {&t.body, &t.edge}) {
            // A channel of 200 under a brightness of 128 becomes 200 * 128 / 255 = 100.
            c->r = c->r * br.r / 255;
            c->g = c->g * br.g / 255;
            c->b = c->b * br.b / 255;
        }
        // On the hardware path the pixel fields keep the unmodulated colours; that path takes its
        // colours from the channels.
        if (!hardware) {
            t.bodyPixel = PackSoft(t.body);
            t.edgePixel = PackSoft(t.edge);
        }
    }
    if (!hardware) {
        const ColorFormat* fmt = SoftFormat();
        // These bits must be zero because BlitGlyph ORs the glyph's coverage into them for
        // antialiased fonts.
        t.bodyPixel &= ~fmt->alphaMask;
        t.edgePixel &= ~fmt->alphaMask;
        // Pixels of the software screen carry no alpha.
        if (fmt->bytesPerPixel == 4) {
            t.bodyPixel &= 0xFFFFFF;
            t.edgePixel &= 0xFFFFFF;
        }
    }
    return t;
}

// Writes one cache glyph into the destination image (horizontal writing
// or turned for vertical writing), clipped to the clip rectangle.
void BlitGlyph(const StringCoreRequest& q, const FontHandle* f, const GlyphCell* cell, int left, int top,
               uint32_t body, uint32_t edge, int vertical) {
    MEMIMG* dest = q.dest;
    // Without a valid destination or glyph pixels in memory there is nothing to copy, so the glyph
    // is skipped without an error.
    if (!MemImg_IsValid(dest) || !f->memCachePixels) return;
    const MemImgStore* store = dest->store;
    // Bytes per destination pixel. A 16-bit colour store with alpha takes four bytes: the colour
    // in the low half and the alpha above it.
    int bpp;
    if (store->colorType == 1) bpp = 4;
    else if (store->colorType == 0) bpp = store->alphaFlag ? 4 : 2;
    else if (store->colorType == 2) bpp = 1;
    else return;
    const int type = f->fontType;
    const bool aa = FontIsAntialiased(type);
    const bool aaEdge = aa && FontHasEdge(type);
    // A one-byte destination takes the two font types that write a plain colour value, since it
    // has no room for coverage.
    if (bpp == 1 && type > 1) return;
    const int gw = cell->width, gh = cell->height;
    // Turning the glyph swaps its sides: a glyph 10 wide and 20 high covers a box 20 wide and 10
    // high.
    IntRect box = vertical ? IntRect{left, top, left + gh, top + gw} : IntRect{left, top, left + gw, top + gh};
    // The clip is also held inside the image, which keeps the row and pixel addresses below within
    // the destination buffer.
    IntRect clip{std::max(q.clip[0], 0), std::max(q.clip[1], 0), std::min(q.clip[2], dest->width),
                 std::min(q.clip[3], dest->height)};
    // The cut copy limits the loops while box stays whole, because source coordinates are measured
    // from the uncut corner. A glyph cut on the left must begin at a later source column, not at
    // column 0.
    IntRect cut = box;
    if (cut.left < clip.left) cut.left = clip.left;
    if (cut.top < clip.top) cut.top = clip.top;
    if (cut.right > clip.right) cut.right = clip.right;
    if (cut.bottom > clip.bottom) cut.bottom = clip.bottom;
    if (cut.left >= cut.right || cut.top >= cut.bottom) return;
    MemImg_MarkRectChanged(dest, cut);
    const int cellSize = f->metrics.cellSize;
    // The memory cache stacks its cells in a single column, so the row alone finds the glyph. Row
    // 3 with cells of 20 lines and a pitch of 24 bytes starts at byte 1440.
    const uint8_t* src = f->memCachePixels + size_t(cell->row) * cellSize * f->memCachePitch;
    const bool is16 = store->colorType == 0;
    // Where the coverage goes in the value: above the colour bits of either format. For a two-byte
    // destination it falls away in the cast to uint16_t.
    const uint32_t alphaBit = is16 ? 16 : 24;
    Rgb bodyRgb{}, edgeRgb{};
    // Separate channels are needed just for mixing body and edge. They stay in the destination's
    // own range, 5-6-5 or 8-8-8, so the mixed result can be packed back without rescaling.
    if (aaEdge) {
        if (is16) {
            bodyRgb = {int(body >> 11 & 31), int(body >> 5 & 63), int(body & 31)};
            edgeRgb = {int(edge >> 11 & 31), int(edge >> 5 & 63), int(edge & 31)};
        } else {
            bodyRgb = {int(body >> 16 & 255), int(body >> 8 & 255), int(body & 255)};
            edgeRgb = {int(edge >> 16 & 255), int(edge >> 8 & 255), int(edge & 255)};
        }
    }
    for (int dy = cut.top; dy < cut.bottom; ++dy) {
        uint8_t* row = dest->pixels + size_t(dy) * store->pitch;
        for (int dx = cut.left; dx < cut.right; ++dx) {
            // Source pixel (sx, sy) of the glyph.
            int sx, sy;
            if (vertical) {
                // A quarter turn clockwise: the rightmost destination column reads glyph row 0,
                // and the top destination row reads glyph column 0.
                sy = box.right - 1 - dx;
                sx = dy - box.top;
            } else {
                sx = dx - box.left;
                sy = dy - box.top;
            }
            const uint8_t* srow = src + size_t(sy) * f->memCachePitch;
            // Type 0 packs eight pixels to a byte with the leftmost in the high bit: column 10 is
            // bit 5 of byte 1. The other types use one byte per pixel.
            int level = type == 0 ? (srow[sx >> 3] >> (7 - (sx & 7))) & 1 : srow[sx];
            uint8_t* px = row + size_t(dx) * bpp;
            if (level == 0) {
                // In transparent mode an empty pixel leaves the destination as it was, so the
                // caller must have filled it beforehand; otherwise it is cleared to zero.
                if (!q.transparent) std::memset(px, 0, size_t(bpp));
                continue;
            }
            uint32_t value;
            if (type == 0) {
                value = body;
            } else if (type == 1) {
                // Type 1 stores which colour a pixel takes: 1 is the body, and other nonzero
                // values are the edge.
                value = level == 1 ? body : edge;
            } else if (!aaEdge) {
                // The coverage level is widened to alpha in steps of 16, so level 8 becomes 128.
                value = body | uint32_t(level * 16) << alphaBit;
            } else {
                // Antialiased fonts with an edge keep two coverages in one byte: the body in the
                // low four bits and the edge in the high four.
                int B = level & 15, E = level >> 4;
                if (B == 15) {
                    value = body | 255u << alphaBit;
                } else if (B == 0) {
                    value = edge | uint32_t(E * 16) << alphaBit;
                } else {
                    // The body lies over the edge, and the edge fills what the body leaves. B = 8
                    // and E = 15 give A = 128 + 15 * 7 = 233. In this branch B is 1 to 14, which
                    // keeps A between 16 and 239.
                    int A = (B * 16 + E * (15 - B)) % 256;
                    // The body's share of the visible colour, where 256 is all of it. For B = 8
                    // and A = 233 it is 32768 / 233 = 140, and a body channel of 255 over an edge
                    // channel of 0 then mixes to 139.
                    int W = A ? B * 4096 / A : 0;
                    // Floor is used because b - e is negative when the edge is brighter, and
                    // integer division would round that case toward zero.
                    auto mix = [&](int b, int e) { return e + int(std::floor(double((b - e) * W) / 256.0)); };
                    int r = mix(bodyRgb.r, edgeRgb.r), g = mix(bodyRgb.g, edgeRgb.g), bl = mix(bodyRgb.b, edgeRgb.b);
                    uint32_t c = is16 ? uint32_t(r << 11 | g << 5 | bl) : uint32_t(r << 16 | g << 8 | bl);
                    value = c | uint32_t(A) << alphaBit;
                }
            }
            // Copying through memcpy writes the pixel without asking for any alignment of px.
            if (bpp == 4) std::memcpy(px, &value, 4);
            else if (bpp == 2) {
                uint16_t v = uint16_t(value);
                std::memcpy(px, &v, 2);
            } else {
                *px = uint8_t(value);
            }
        }
    }
}

// Draws one glyph through the graph functions.
void DrawGlyphAsGraph(const StringCoreRequest& q, const FontHandle* f, const GlyphCell* cell, double X, double Y,
                      double a, double l, float cosv, float sinv, bool edgePass) {
    // An image glyph has a graph of its own and is drawn in one pass; a cache glyph comes from the
    // edge or the body graph, as the pass asks.
    const int graph = cell->image ? cell->index : edgePass ? f->edgeGraph : f->cacheGraph;
    // Cache glyphs sit one pixel inside their cell. For column 2 with cells of 20 pixels, the
    // glyph starts at x = 41. Image glyphs have no such border.
    const int b = cell->image ? 0 : 1;
    const int cellSize = f->metrics.cellSize;
    const int sx = cell->column * cellSize + b, sy = cell->row * cellSize + b;
    const int w = cell->width, h = cell->height;
    if (q.vertical && !q.rotate) {
        // Turned a quarter clockwise: the glyph's top edge becomes its
        // right edge. Cache glyphs go through a sub-graph of their cell,
        // grown by the border pixel.
        const double line = f->metrics.height * q.scaleX;
        const int grow = cell->image ? 0 : 1;
        double left = X + line - (h + cell->yOffset + grow) * q.scaleX - l;
        double right = X + line - (cell->yOffset - grow) * q.scaleX - l;
        double top = Y + a + (cell->xOffset - grow) * q.scaleY;
        double bottom = top + (w + 2 * grow) * q.scaleY;
        if (q.intPosition && !q.scale) {
            left = std::trunc(left);
            right = std::trunc(right);
            top = std::trunc(top);
            bottom = std::trunc(bottom);
        }
        int source = graph;
        // The source is the glyph with its border, matching the grown target box. The sub-graph
        // lives for this one draw and is deleted straight after it; if it can't be made, the glyph
        // is left out.
        if (!cell->image) source = CreateSubGraph(sx - 1, sy - 1, w + 2, h + 2, graph);
        if (source < 0) return;
        // The corners are passed in the source's order, clockwise from its top left, starting at
        // the target's top right. That is what turns the picture.
        DrawGraphQuad(float(right), float(top), float(right), float(bottom), float(left), float(bottom), float(left),
                      float(top), source);
        if (!cell->image) DeleteGraph(source);
        return;
    }
    if (q.rotate) {
        // The pen distances a and l are already scaled, while corner scales everything it is
        // given. They are divided back first so that the scale is applied once.
        double left = cell->xOffset + a / q.scaleX, top = cell->yOffset + l / q.scaleY;
        double right = left + w, bottom = top + h;
        // Cache glyphs take their border along, and the texture coordinates below grow by the same
        // pixel. If one grew without the other, the glyph would be stretched.
        if (!cell->image) {
            left -= 1;
            top -= 1;
            right += 1;
            bottom += 1;
        }
        // Moves the centre to the origin, scales, rotates, then adds the position, so the centre
        // itself lands on (X, Y). With centre (0, 0), scale 2 and a quarter turn, the point (10,
        // 0) ends at about (X, Y + 20).
        auto corner = [&](double p, double qy, float* out) {
            double u = (p - q.centerX) * q.scaleX, v = (qy - q.centerY) * q.scaleY;
            out[0] = float(X + u * cosv - v * sinv);
            out[1] = float(Y + u * sinv + v * cosv);
        };
        float tl[2], tr[2], bl[2], br[2];
        corner(left, top, tl);
        corner(right, top, tr);
        corner(left, bottom, bl);
        corner(right, bottom, br);
        if (cell->image) {
            DrawGraphQuad(tl[0], tl[1], tr[0], tr[1], br[0], br[1], bl[0], bl[1], graph);
            return;
        }
        float u0 = float(sx - 1) * f->textureWidthRecip, u1 = float(sx + w + 1) * f->textureWidthRecip;
        float v0 = float(sy - 1) * f->textureHeightRecip, v1 = float(sy + h + 1) * f->textureHeightRecip;
        // The quad list draws from cacheGraph in both passes, so the edge pass reaches its glyph
        // by moving half a texture width to the right.
        if (edgePass) {
            u0 += 0.5f;
            u1 += 0.5f;
        }
        // The list takes its corners row by row (top left, top right, bottom left, bottom right),
        // unlike DrawGraphQuad above, which goes round the quad.
        const float vertices[16] = {tl[0], tl[1], u0, v0, tr[0], tr[1], u1, v0,
                                    bl[0], bl[1], u0, v1, br[0], br[1], u1, v1};
        GraphQuadList list{1, vertices, f->cacheGraph, 1};
        DrawGraphQuadList(&list);
        return;
    }
    if (q.intPosition && !q.scale) {
        // Each part is cut to whole pixels before the sum, so an X of 10 and a pen of 7.5 give 17
        // before the glyph's own offset.
        int x = int(X) + Trunc(a) + cell->xOffset, y = int(Y) + Trunc(l) + cell->yOffset;
        if (cell->image) DrawGraphAt(x, y, graph, 1);
        else DrawGraphRect(x, y, sx, sy, w, h, graph, 1);
    } else if (!q.scale) {
        float x = float(X + a + cell->xOffset), y = float(Y + l + cell->yOffset);
        // Target and source both grow by the border pixel, so the glyph keeps its place and size
        // while sampling at fractional positions can reach the border.
        if (cell->image) DrawGraphAtFloat(x, y, graph, 1);
        else DrawGraphRectFloat(x - 1, y - 1, sx - 1, sy - 1, w + 2, h + 2, graph, 1);
    } else if (cell->image) {
        float left = float(X + a + cell->xOffset * q.scaleX), top = float(Y + l + cell->yOffset * q.scaleY);
        DrawGraphStretchedFloat(left, top, float(left + w * q.scaleX), float(top + h * q.scaleY), graph, 1);
    } else {
        // The border is scaled with the glyph: the target starts one scaled pixel earlier and is
        // (w + 2) * scaleX wide, which keeps the glyph proper where it belongs.
        float left = float(X + a + (cell->xOffset - 1) * q.scaleX), top = float(Y + l + (cell->yOffset - 1) * q.scaleY);
        DrawGraphRectStretchedFloat(left, top, float(left + (w + 2) * q.scaleX), float(top + (h + 2) * q.scaleY),
                                    sx - 1, sy - 1, w + 2, h + 2, graph, 1);
    }
}

} // namespace

// Lays the text out glyph by glyph, and both measures and draws in the same loop, so a measured
// string and a drawn one agree. Returns the widest line along the writing direction, cut to a
// whole number; 0 for empty text and -1 on failure.
int DrawOrMeasureStringCore(const StringCoreRequest& request) {
    // The settings are adjusted below, so the core works on its own copy. The size and ink
    // pointers in it still lead to the caller's arrays.
    StringCoreRequest q = request;
    FontHandle* font = q.font;
    // This exit comes before the flag is raised and before size and ink are cleared, so callers
    // that ignore the result must preset those arrays.
    if (font->textureCache && !IsGraphicsDeviceCreated()) return -1;
    StringDrawingFlag = 1;
    // Cleared before the early exits, so empty text is reported as size zero.
    if (q.size) q.size[0] = q.size[1] = 0;
    if (q.ink) q.ink[0] = q.ink[1] = q.ink[2] = q.ink[3] = 0;
    bool inked = false;
    auto finish = [&](int result) {
        StringDrawingFlag = 0;
        return result;
    };
    // Glyphs copied pixel by pixel take whole positions and can't be scaled or turned. Software
    // callers that need either draw into a work image first and transform that.
    if (q.dest || !font->textureCache) {
        q.intPosition = 1;
        if (q.scale || q.rotate) return finish(-1);
    }
    // Factors passed without the scale switch are ignored.
    if (!q.scale) q.scaleX = q.scaleY = 1.0;
    float sinv = 0.0f, cosv = 1.0f;
    if (q.rotate) {
        // Turned vertical text is laid out like horizontal text and then rotated by a further
        // quarter turn, which is why DrawGlyphAsGraph skips its vertical branch when rotate is
        // set.
        double angle = q.angle + (q.vertical ? 1.57079632679489661923 : 0.0);
        sinv = float(std::sin(angle));
        cosv = float(std::cos(angle));
    } else {
        q.centerX = q.centerY = 0.0f;
    }
    // The pen uses along within a line and across from line to line; in vertical writing these are
    // the y and x scales.
    const double along = q.vertical ? q.scaleY : q.scaleX;
    const double across = q.vertical ? q.scaleX : q.scaleY;
    // Start shift: half the leading gap goes above the pen.
    auto shiftOf = [&](const FontHandle* f) {
        // The gap is halved as an integer first: a gap of 5 at scale 1.3 gives 2 * 1.3 = 2.6, cut
        // to 2 for whole positions.
        double s = (f->metrics.gap / 2) * q.scaleY;
        return q.intPosition ? double(Trunc(s)) : s;
    };
    double originX = q.intPosition ? q.x : q.xf;
    double originY = q.intPosition ? q.y : q.yf;
    if (font->metrics.gap) {
        if (q.vertical) originX -= shiftOf(font);
        else originY -= shiftOf(font);
    }

    // Colours, modulated by the draw brightness.
    const TextColours colours = ModulatedColours(q.color, q.edgeColor, IsGpuPath());
    const Rgb colour = colours.body, edgeColour = colours.edge;
    const uint32_t bodyPixel = colours.bodyPixel, edgePixel = colours.edgePixel;
    // On the graph path the text colour is passed as the draw brightness, which tints the glyph
    // graph. It already contains the caller's brightness: 0xFF0000 under a brightness of 128
    // becomes 0x800000.
    const uint32_t bodyBright = uint32_t(colour.r << 16 | colour.g << 8 | colour.b);
    const uint32_t edgeBright = uint32_t(edgeColour.r << 16 | edgeColour.g << 8 | edgeColour.b);

    if (q.text == nullptr || q.length == 0 || q.text[0] == 0) return finish(0);
    int length = q.length;
    // A negative length means the text ends at its zero terminator.
    if (length < 0) {
        length = 0;
        while (q.text[length]) ++length;
    }
    uint32_t* codes = g_coreCodes;
    uint32_t* selectors = g_coreSelectors;
    uint32_t* block = nullptr;
    // One block holds both arrays, eight bytes per unit: the codes in the first half and the
    // selectors in the second. Freeing block therefore frees both.
    if (length > 1024) {
        block = static_cast<uint32_t*>(TrackedAlloc(size_t(8) * size_t(length), kSource, __LINE__));
        if (!block) return finish(-1);
        codes = block;
        selectors = block + length;
    }
    // The loop runs over count, the number of entries filled in, and not over the length in UTF-16
    // units.
    int count = 0;
    if (PrepareStringGlyphs(font, q.text, length, codes, selectors, &count) < 0) {
        TrackedFree(block);
        return finish(-1);
    }
    // A line spacing set on the font wins; otherwise lines are one glyph height apart without the
    // leading gap.
    const int baseLine = font->lineSpacingSet ? font->lineSpacing : font->metrics.height - font->metrics.gap;
    const double lineStep = baseLine * across;
    const bool draw = q.draw == 1;
    const double pixelOffset = font->textureCache && !IsNativePixelCenter() ? -0.5 : 0.0;
    // Saved before the first SetBright, because the glyph passes overwrite the brightness with
    // text colours.
    const uint32_t savedBright = *DrawStateBrightField();
    const bool fontHasEdge = FontHasEdge(font->fontType);
    if (draw && !fontHasEdge) SetBright(bodyBright);
    int blendGraph = -1, borderParam = 0, borderRange = 0;
    // The blend graph is remembered so that it can be taken off around each glyph drawn as a graph
    // and put back afterwards.
    DrawStateBlendGraph(&blendGraph, &borderParam, &borderRange);

    double a = 0.0, l = 0.0, widest = 0.0;
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        // A line feed returns the pen to the start of the next line. The finished line is already
        // counted in widest, and a feed at the very end still adds its line to the height.
        if (code == 10) {
            a = 0.0;
            l += lineStep;
            widest = std::max(widest, a);
            continue;
        }
        FontHandle* supplier = font;
        int subX = 0, subY = 0;
        // The glyph may come from another font. In that case supplier names it, and its type,
        // metrics, spacing and kerning are used from here on.
        GlyphCell* cell = FindGlyph(font, code, selectors[i], 1, &supplier, &subX, &subY);
        // Spaces and glyphs without an area are not drawn and don't widen the ink box, but they
        // still move the pen below.
        const bool visible = cell && !(code == 32 || code == g_FontSystem.ideographicSpace ||
                                       (cell->width == 0 && cell->height == 0));
        double X = originX, Y = originY;
        if (visible && supplier != font) {
            // A glyph from another font starts again from the caller's position, since originX and
            // originY already contain the main font's gap shift. Its own offsets and gap are
            // applied instead.
            X = (q.intPosition ? q.x : q.xf) + (q.vertical ? subY * q.scaleY : subX * q.scaleX);
            Y = (q.intPosition ? q.y : q.yf) + (q.vertical ? subX * q.scaleX : subY * q.scaleY);
            if (supplier->metrics.gap) {
                if (q.vertical) X -= shiftOf(supplier);
                else Y -= shiftOf(supplier);
            }
        }
        // The ink box is relative to the given position and is gathered for horizontal text.
        // Vertical text leaves it at zero, and StringBox then keeps the measured size.
        if (visible && q.ink && !q.vertical) {
            const int left = int(X) - q.x + Trunc(a) + cell->xOffset, top = int(Y) - q.y + Trunc(l) + cell->yOffset;
            const int right = left + cell->width, bottom = top + cell->height;
            if (!inked) {
                // The first glyph sets the box outright. Joining it to the zeros would stretch the
                // box to the origin even when no glyph reaches there.
                q.ink[0] = left, q.ink[1] = top, q.ink[2] = right, q.ink[3] = bottom;
                inked = true;
            } else {
                q.ink[0] = std::min(q.ink[0], left), q.ink[1] = std::min(q.ink[1], top);
                q.ink[2] = std::max(q.ink[2], right), q.ink[3] = std::max(q.ink[3], bottom);
            }
        }
        if (draw && visible) {
            if (supplier->textureCache || cell->image) {
                if (blendGraph != -1) SetBlendImageGraph(-1, 0, 0);
                double gx = X, gy = Y;
                // The half-pixel correction applies to rotated text at whole positions, on devices
                // that don't place pixel centres natively.
                if (q.rotate && q.intPosition) {
                    gx += pixelOffset;
                    gy += pixelOffset;
                }
                // An image glyph has no edge picture, so it gets the body pass alone.
                if (cell->image) {
                    SetBright(bodyBright);
                    DrawGlyphAsGraph(q, supplier, cell, gx, gy, a, l, cosv, sinv, false);
                } else {
                    // The edge goes first so that the body covers its inner part. The supplier's
                    // type decides, since it can differ from the main font's.
                    if (FontHasEdge(supplier->fontType)) {
                        SetBright(edgeBright);
                        DrawGlyphAsGraph(q, supplier, cell, gx, gy, a, l, cosv, sinv, true);
                    }
                    SetBright(bodyBright);
                    DrawGlyphAsGraph(q, supplier, cell, gx, gy, a, l, cosv, sinv, false);
                }
                if (blendGraph != -1) SetBlendImageGraph(blendGraph, borderParam, borderRange);
            } else if (q.dest) {
                int left, top;
                if (q.vertical) {
                    int lineHeight = supplier->metrics.height;
                    // The whole-pixel form of the vertical placement in DrawGlyphAsGraph: X = 100,
                    // height 24, a glyph 20 high and yOffset 2 give left = 102.
                    left = int(X) + lineHeight - cell->height - cell->yOffset - Trunc(l);
                    top = int(Y) + Trunc(a) + cell->xOffset;
                } else {
                    left = int(X) + Trunc(a) + cell->xOffset;
                    top = int(Y) + Trunc(l) + cell->yOffset;
                }
                BlitGlyph(q, supplier, cell, left, top, bodyPixel, edgePixel, q.vertical);
            }
        }
        const FontHandle* kernFont = supplier;
        const int spacing = kernFont->charSpacing;
        // A missing glyph moves the pen by the spacing alone. An advance of 12 with spacing 2 at
        // scale 1.5 moves it by 21.
        a += cell ? (cell->advance + spacing) * along : spacing * along;
        // Kerning depends on the next character, so the last one has none. Each pair takes four
        // integers, of which the first three are read: first code, second code, and the amount to
        // add.
        if (i + 1 < count && kernFont->kerningTable && kernFont->metrics.kerningPairCount > 0) {
            const int32_t* pairs = nullptr;
            int n = 0;
            // A cached glyph carries its own run of pairs. Otherwise the table is searched for the
            // first row with this code, and the rows after it are counted while the code stays the
            // same, so pairs with one first code must stand together.
            if (cell && !cell->image) {
                pairs = cell->kerning;
                n = cell->kerningCount;
            } else {
                const int total = int(kernFont->metrics.kerningPairCount);
                for (int k = 0; k < total; ++k) {
                    if (uint32_t(kernFont->kerningTable[k * 4]) != code) continue;
                    pairs = kernFont->kerningTable + k * 4;
                    while (k + n < total && uint32_t(kernFont->kerningTable[(k + n) * 4]) == code) ++n;
                    break;
                }
            }
            for (int k = 0; k < n; ++k)
                if (uint32_t(pairs[k * 4 + 1]) == codes[i + 1]) {
                    a += pairs[k * 4 + 2] * along;
                    break;
                }
        }
        // The maximum is taken after each glyph because negative spacing or kerning can move the
        // pen back. Spacing after the last character counts toward the width.
        widest = std::max(widest, a);
    }
    // The pen's distance to the last line plus one line's height, so text without line feeds is
    // one line high.
    const double height = (font->metrics.height - font->metrics.gap) * across + l;
    if (draw) SetBright(savedBright);
    if (q.size) {
        // Size is given as width and height on screen, so the two swap for vertical text. The
        // return value stays the length along the writing direction.
        q.size[0] = Trunc(q.vertical ? height : widest);
        q.size[1] = Trunc(q.vertical ? widest : height);
    }
    TrackedFree(block);
    return finish(Trunc(widest));
}

namespace {

// Builds an opaque-looking default draw: whole positions, no scale or rotation, empty pixels
// skipped. Position, clip and dest start as zero, and each caller sets those its path needs.
StringCoreRequest BaseRequest(FontHandle* f, const wchar_t* text, int length, uint32_t color, uint32_t edge) {
    StringCoreRequest q{};
    q.draw = 1;
    q.intPosition = 1;
    q.scaleX = q.scaleY = 1.0;
    q.text = text;
    q.length = length;
    q.color = color;
    q.edgeColor = edge;
    q.font = f;
    q.transparent = 1;
    return q;
}

// Runs the core with drawing off and the position at (0, 0), so the ink box is relative to the
// pen's start. size and ink may be null when they are not wanted.
int Measure(FontHandle* f, const wchar_t* text, int length, int vertical, int* size, int* ink = nullptr) {
    StringCoreRequest q = BaseRequest(f, text, length, 0, 0);
    q.draw = 0;
    q.vertical = vertical;
    q.size = size;
    q.ink = ink;
    return DrawOrMeasureStringCore(q);
}

// The draw area is kept both in the draw state and in the software image layer. Writing both here
// keeps them the same.
void SetArea(const IntRect& r) {
    int* area = DrawStateDrawArea();
    area[0] = r.left;
    area[1] = r.top;
    area[2] = r.right;
    area[3] = r.bottom;
    MemImg_SetDrawArea(&r);
}

IntRect CurrentArea() {
    const int* area = DrawStateDrawArea();
    return {area[0], area[1], area[2], area[3]};
}

// Rectangles that don't overlap give an empty one instead of one with negative sides: 10 to 20
// held in 30 to 40 becomes 30 to 30.
IntRect Clamp(IntRect r, const IntRect& bound) {
    r.left = std::max(r.left, bound.left);
    r.top = std::max(r.top, bound.top);
    r.right = std::min(r.right, bound.right);
    r.bottom = std::min(r.bottom, bound.bottom);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The box a string drawn at (0, 0) takes in a work image: its measured
// size (w x h) grown to the glyph images, which reach past it (descenders
// below the line step, overhangs left of the pen and right of the
// advance), so that a glyph comes out of the work image whole.
IntRect StringBox(int w, int h, const int* ink) {
    // A string measured as 40 x 16 with ink from (-2, 1) to (43, 19) gets the box (-2, 0) to (43,
    // 19). Empty ink leaves the measured size alone.
    IntRect box{0, 0, w, h};
    if (ink[2] > ink[0] && ink[3] > ink[1]) {
        box.left = std::min(box.left, ink[0]);
        box.top = std::min(box.top, ink[1]);
        box.right = std::max(box.right, ink[2]);
        box.bottom = std::max(box.bottom, ink[3]);
    }
    return box;
}

// The key of a work image: a value that neither colour's pixels use. The
// pixels are compared as the blit writes them (brightness applied, alpha
// and unused bits cleared), not as the caller passed the colours: black
// text packed for the screen carries the unused top byte, and its pixels
// would otherwise match the key 0 and vanish from the blended draw.
uint32_t ChooseKey(MEMIMG* work, bool aa, uint32_t color, uint32_t edge) {
    // Antialiased work images carry alpha, so they need no colour key and are filled with zero.
    if (aa) return 0;
    const TextColours pixels = ModulatedColours(color, edge, IsGpuPath());
    uint32_t key = work->store->colorKey;
    while (key == pixels.bodyPixel || key == pixels.edgePixel) ++key;
    // The store must hold the same key that the caller fills with, or the blend draw would not
    // recognise the background.
    work->store->colorKey = key;
    return key;
}

struct WorkRender {
    MEMIMG* work = nullptr;
    IntRect box{};          // the string's box; its corner is the work image's (0, 0)
    // The part of the box that fits in the work image, counted from the image's corner; it is
    // smaller than the box for very large text.
    IntRect drawn{};
    // The draw area and brightness from before the render. The caller of RenderStringToWorkImage
    // puts both back after its final draw.
    IntRect savedArea{};
    uint32_t savedBright = 0;
    uint32_t key = 0;
};

// Measures the string, then draws it unscaled into the shared work image for the scaled and
// rotated software paths. On success it leaves the draw area changed and the brightness white; on
// -1 neither has been touched.
int RenderStringToWorkImage(FontHandle* f, const wchar_t* text, int length, uint32_t color, uint32_t edge,
                            WorkRender& out) {
    int size[2] = {0, 0}, ink[4] = {0, 0, 0, 0};
    Measure(f, text, length, 0, size, ink);
    out.box = StringBox(size[0], size[1], ink);
    const int w = out.box.right - out.box.left, h = out.box.bottom - out.box.top;
    const bool aa = FontIsAntialiased(f->fontType);
    out.work = SoftwareStringWorkImage(aa ? 1 : 0);
    if (!MemImg_IsValid(out.work)) return -1;
    out.savedArea = CurrentArea();
    out.savedBright = *DrawStateBrightField();
    const IntRect screen{0, 0, out.work->width, out.work->height};
    out.drawn = Clamp(IntRect{0, 0, w, h}, screen);
    SetArea(out.drawn);
    // The key depends on the current brightness, so it is chosen before the brightness is set to
    // white below.
    out.key = ChooseKey(out.work, aa, color, edge);
    IntRect fill = Clamp(IntRect{0, 0, w + 4, h + 4}, screen);
    // The fill must come before the glyphs: the blit skips empty pixels, so the previous string
    // would show through.
    MemImg_FillRect(out.work, &fill, out.key);
    StringCoreRequest q = BaseRequest(f, text, length, color, edge);
    // Moves the box's corner to (0, 0). With box.left = -2 the pen starts at x = 2, and a glyph
    // hanging out to the left still fits in the image.
    q.x = -out.box.left;
    q.y = -out.box.top;
    q.dest = out.work;
    q.clip[0] = out.drawn.left;
    q.clip[1] = out.drawn.top;
    q.clip[2] = out.drawn.right;
    q.clip[3] = out.drawn.bottom;
    DrawOrMeasureStringCore(q);
    // The pixels already carry the brightness, so the draw from the work image has to run with
    // white or it would be applied twice.
    SetBright(0xFFFFFF);
    return 0;
}

int DrawStringHardware(int x, int y, float xf, float yf, const wchar_t* text, int length, uint32_t color,
                       FontHandle* f, uint32_t edge, int vertical) {
    // A texture lost with the device is rebuilt before the core looks up and draws glyphs from it.
    RebuildLostFontTexture(f, 0);
    StringCoreRequest q = BaseRequest(f, text, length, color, edge);
    q.x = x;
    q.y = y;
    q.xf = xf;
    q.yf = yf;
    q.vertical = vertical;
    const int* area = DrawStateDrawArea();
    std::memcpy(q.clip, area, sizeof q.clip);
    DrawOrMeasureStringCore(q);
    return 0;
}

int DrawStringScaledHardware(int intPosition, const wchar_t* text, int length, uint32_t color, FontHandle* f,
                             uint32_t edge, double sx, double sy, int x, int y, float xf, float yf) {
    RebuildLostFontTexture(f, 0);
    StringCoreRequest q = BaseRequest(f, text, length, color, edge);
    // Selects which pair of coordinates the core reads: x and y when set, xf and yf when zero.
    q.intPosition = intPosition;
    q.scale = 1;
    q.scaleX = sx;
    q.scaleY = sy;
    q.x = x;
    q.y = y;
    q.xf = xf;
    q.yf = yf;
    DrawOrMeasureStringCore(q);
    return 0;
}

// Position stays in whole pixels, as BaseRequest sets it, and that is also the condition for the
// core's half-pixel correction. The text turns about (cx, cy), given in unscaled string
// coordinates, and that point lands on (x, y).
int DrawStringRotatedHardware(const wchar_t* text, int length, uint32_t color, FontHandle* f, uint32_t edge,
                              double sx, double sy, double cx, double cy, double angle, int x, int y) {
    RebuildLostFontTexture(f, 0);
    StringCoreRequest q = BaseRequest(f, text, length, color, edge);
    q.scale = 1;
    q.scaleX = sx;
    q.scaleY = sy;
    q.rotate = 1;
    q.centerX = float(cx);
    q.centerY = float(cy);
    q.angle = angle;
    q.x = x;
    q.y = y;
    DrawOrMeasureStringCore(q);
    return 0;
}

// Plain text goes straight to the target. Antialiased or blended text is drawn into a work image
// and blended from there in one step, which makes overlapping glyphs blend as one picture.
int DrawStringSoftware(int x, int y, const wchar_t* text, int length, uint32_t color, FontHandle* f, uint32_t edge,
                       int vertical) {
    int size[2] = {0, 0}, ink[4] = {0, 0, 0, 0};
    Measure(f, text, length, vertical, size, ink);
    const int w = size[0], h = size[1];
    int mode = 0, param = 0;
    GetDrawBlend(&mode, &param);
    const bool aa = FontIsAntialiased(f->fontType);
    MEMIMG* target = SoftwareDrawTarget();
    if (!MemImg_IsValid(target)) return 0;
    // No blending, or mode 1 at its full value of 255, lets solid glyph pixels simply overwrite
    // the target.
    if (!aa && (mode == 0 || (mode == 1 && param == 255))) {
        StringCoreRequest q = BaseRequest(f, text, length, color, edge);
        q.dest = target;
        std::memcpy(q.clip, DrawStateDrawArea(), sizeof q.clip);
        q.x = x;
        q.y = y;
        q.vertical = vertical;
        DrawOrMeasureStringCore(q);
        return 0;
    }
    MEMIMG* work = SoftwareStringWorkImage(aa ? 1 : 0);
    if (!MemImg_IsValid(work)) return 0;
    const IntRect savedArea = CurrentArea();
    const uint32_t savedBright = *DrawStateBrightField();
    // Slanted glyphs can lean past their advance, so italic text gets half a cell more width.
    const int wide = w + (f->metrics.italic ? f->metrics.cellSize / 2 : 0);
    const IntRect box = StringBox(wide, h, ink);
    const IntRect screen{0, 0, work->width, work->height};
    // Text larger than the work image is cut to what fits.
    const IntRect area = Clamp(IntRect{0, 0, box.right - box.left, box.bottom - box.top}, screen);
    SetArea(area);
    const uint32_t key = ChooseKey(work, aa, color, edge);
    MemImg_FillRect(work, &area, key);
    StringCoreRequest q = BaseRequest(f, text, length, color, edge);
    q.x = -box.left;
    q.y = -box.top;
    q.dest = work;
    q.clip[0] = area.left;
    q.clip[1] = area.top;
    q.clip[2] = area.right;
    q.clip[3] = area.bottom;
    q.vertical = vertical;
    DrawOrMeasureStringCore(q);
    SetBright(0xFFFFFF);
    // The same box moved to its place on the target: x = 50 with box.left = -2 starts at 48. The
    // caller's own draw area still limits it.
    SetArea(Clamp(IntRect{x + box.left, y + box.top, x + box.right, y + box.bottom}, savedArea));
    // The whole work image is handed over, and the area just set limits the draw to this string's
    // box.
    MemImg_Blit(target, work, x + box.left, y + box.top, 1, SoftwareBlendImage());
    // Area and brightness were changed for the work image, so both go back to the caller's values
    // on the way out.
    SetArea(savedArea);
    SetBright(savedBright);
    return 0;
}

int DrawStringScaledSoftware(const wchar_t* text, int length, uint32_t color, FontHandle* f, uint32_t edge,
                             double sx, double sy, int x, int y) {
    WorkRender r;
    if (RenderStringToWorkImage(f, text, length, color, edge, r) < 0) return 0;
    MEMIMG* target = SoftwareDrawTarget();
    const int w = r.drawn.right - r.drawn.left, h = r.drawn.bottom - r.drawn.top;
    // The work image's corner is the string's point (box left, box top).
    const int x0 = x + int(std::floor(r.box.left * sx)), y0 = y + int(std::floor(r.box.top * sy));
    // Limits the stretch to the string's part of the picture, with three spare pixels for
    // rounding.
    SetArea(Clamp(IntRect{x0, y0, x0 + Trunc(w * sx) + 3, y0 + Trunc(h * sy) + 3}, r.savedArea));
    // The source is the whole work image, so the target is sized from the full image as well.
    // Sizing it from the text would give the wrong scale; the area above does the cutting.
    IntRect to{x0, y0, x0 + 3 + Trunc(r.work->width * sx), y0 + 3 + Trunc(r.work->height * sy)};
    if (MemImg_IsValid(target)) MemImg_StretchBlit(target, r.work, &to, 1, SoftwareBlendImage());
    SetArea(r.savedArea);
    SetBright(r.savedBright);
    return 0;
}

int DrawStringRotatedSoftware(const wchar_t* text, int length, uint32_t color, FontHandle* f, uint32_t edge,
                              double sx, double sy, double cx, double cy, double angle, int x, int y) {
    WorkRender r;
    if (RenderStringToWorkImage(f, text, length, color, edge, r) < 0) return 0;
    MEMIMG* target = SoftwareDrawTarget();
    // The view is what the work image holds of the string: a string larger
    // than the screen is cut at the work image's edges instead of vanishing
    // whole.
    const int w = r.drawn.right - r.drawn.left, h = r.drawn.bottom - r.drawn.top;
    // The centre in the work image, whose corner is the string's point
    // (box left, box top).
    cx -= r.box.left;
    // With box.left = -2, a centre of 10 becomes 12, because the string starts two pixels further
    // in.
    cy -= r.box.top;
    MEMIMG view{};
    // Text without any area leaves the view zeroed, and the validity check below then skips the
    // draw.
    if (w > 0 && h > 0) MemImg_CreateView(&view, r.work, 0, 0, w, h);
    // The work is done with the small area of the work image, so the caller's area has to return
    // before anything is drawn to the target.
    SetArea(r.savedArea);
    if (MemImg_IsValid(&view) && MemImg_IsValid(target)) {
        if (angle != 0.0) {
            double c = std::cos(angle), s = std::sin(angle);
            // The way from the rotation centre to the middle of the view, scaled. For a 40 x 20
            // view, centre (0, 0), scale 1 and a quarter turn, (20, 10) turns into about (-10,
            // 20), and the view's middle goes to (x - 10, y + 20).
            double pa = (w * 0.5 - cx) * sx, pb = (h * 0.5 - cy) * sy;
            MemImg_RotateBlit(target, &view, Trunc(x + c * pa - s * pb), Trunc(y + s * pa + c * pb), float(angle),
                              float(sx), float(sy), 0, 0, 0, SoftwareBlendImage());
        } else if (sx == 1.0 && sy == 1.0) {
            // Without rotation or scale a plain copy is enough, placed so that the centre falls on
            // (x, y).
            MemImg_Blit(target, &view, Trunc(x - cx), Trunc(y - cy), 1, SoftwareBlendImage());
        } else {
            int left = Trunc(x - sx * cx), top = Trunc(y - sy * cy);
            IntRect to{left, top, Trunc(left + w * sx), Trunc(top + h * sy)};
            MemImg_StretchBlit(target, &view, &to, 1, SoftwareBlendImage());
        }
    }
    MemImg_Release(&view);
    SetBright(r.savedBright);
    return 0;
}

// Right and bottom lie outside the area, so equal edges mean that nothing can be drawn.
bool DrawAreaEmpty() {
    const int* area = DrawStateDrawArea();
    return area[2] <= area[0] || area[3] <= area[1];
}

// Narrow text in the font's format to UTF-16 (the library's wide format).
class WideString {
public:
    WideString(const char* text, int format) {
        // Null text leaves a null buffer and length 0 but is not a failure; the wide draw
        // functions then return without drawing.
        if (text == nullptr) return;
        int unit = QueryEncodingUnitBytes(format);
        if (unit < 1) unit = 1;
        int units = 0;
        for (;; ++units) {
            bool zero = true;
            // The end is a unit whose bytes are all zero. In a two-byte format a single zero byte
            // is part of a character and must not stop the count.
            for (int k = 0; k < unit; ++k) zero = zero && text[size_t(units) * unit + k] == 0;
            if (zero) break;
        }
        // Two UTF-16 units per source unit at most (a four-byte unit may
        // need a surrogate pair).
        size_t bytes = size_t(units) * 4 + 32;
        buffer_ = local_;
        if (bytes > sizeof local_) {
            heap_ = static_cast<wchar_t*>(TrackedAlloc(bytes, kSource, __LINE__));
            if (!heap_) {
                failed_ = true;
                buffer_ = nullptr;
                return;
            }
            buffer_ = heap_;
        }
        int written = ConvertCharCodeString(format, buffer_, uint32_t(bytes), GetWideEncoding(), text, -1);
        // The byte count includes the terminator: with two-byte units, 12 bytes are six units, so
        // the length is 5.
        length_ = written / int(sizeof(wchar_t)) - 1;
        if (length_ < 0) length_ = 0;
    }
    // The object owns the heap buffer, so the pointer from get() is good only while the object
    // lives.
    ~WideString() { TrackedFree(heap_); }
    const wchar_t* get() const { return buffer_; }
    int length() const { return length_; }
    bool failed() const { return failed_; }

private:
    wchar_t local_[504 + 16];
    wchar_t* heap_ = nullptr;
    wchar_t* buffer_ = nullptr;
    int length_ = 0;
    bool failed_ = false;
};

// Replaces the default-font marker with a real handle, making the default font if need be, so that
// later lookups use one fixed font.
int ResolveHandle(int font) {
    if (font != kDefaultFontHandle) return font;
    return QueryDefaultFontHandle();
}

// Holds the draw back while the window is neither active nor being activated.
void WaitIfInactive() {
    if (!g_WindowState.active && !g_WindowState.activationInProgress) WaitWhileInactive();
}

// Mask and mode-3 brackets around one string draw.
struct DrawBracket {
    // Set by Begin and read by End, so a bracket that was not begun ends without doing anything.
    bool mask = false, mode3 = false;
    int box[4] = {};
    void Begin(const FontHandle* f, const IntRect& rect) {
        int mode = 0;
        GetDrawBlend(&mode, nullptr);
        // The extra pass is for mode 3 on a device without the blend operation, and for fonts
        // drawn from a texture.
        mode3 = mode == 3 && !g_GraphicsSystemState.blendOperationCapability && f->textureCache;
        mask = MaskScreenActive() != 0;
        box[0] = rect.left;
        box[1] = rect.top;
        box[2] = rect.right;
        box[3] = rect.bottom;
        // The mask is opened first and closed last, so the mode-3 pass lies wholly inside it. Both
        // get the same box in Begin and End.
        if (mask) BeginMaskedDraw(box[0], box[1], box[2], box[3]);
        if (mode3) BeginBlendMode3Pass(box);
    }
    void End() {
        if (mode3) EndBlendMode3Pass(box);
        if (mask) EndMaskedDraw(box[0], box[1], box[2], box[3]);
    }
    // Asks the same questions as Begin, so the callers work out a box only when one is used. A
    // change to the conditions must be made in both places.
    bool Needed(const FontHandle* f) const {
        int mode = 0;
        GetDrawBlend(&mode, nullptr);
        return (mode == 3 && !g_GraphicsSystemState.blendOperationCapability && f->textureCache) ||
               MaskScreenActive();
    }
};

} // namespace

int GetWideStringWidthWithFont(const wchar_t* text, int count, int font) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    int n = 0;
    if (text)
        while (text[n]) ++n;
    // A count can shorten the text but not reach past its terminator; a negative count takes all
    // of it.
    if (count >= 0 && count < n) n = count;
    return Measure(f, text, n, 0, nullptr);
}

// Measures narrow text by converting it from the font's character format. length counts units of
// that format, and a negative value means up to the terminator. Returns -1 if the font is invalid
// or memory runs out.
int GetStringWidthWithFont(const char* text, int length, int font) {
    int handle = ResolveHandle(font);
    int format = GetFontHandleCharCode(handle);
    if (format < 0) return -1;
    if (text == nullptr) return GetWideStringWidthWithFont(nullptr, -1, handle);
    char local[512];
    char* heap = nullptr;
    const char* source = text;
    // The conversion reads up to a terminator, so a limited length needs a copy that ends at the
    // right place. The count also stops at an earlier terminator.
    if (length >= 0) {
        int unit = QueryEncodingUnitBytes(format);
        if (unit < 1) unit = 1;
        int units = 0;
        while (units < length) {
            bool zero = true;
            for (int k = 0; k < unit; ++k) zero = zero && text[units * unit + k] == 0;
            if (zero) break;
            ++units;
        }
        size_t bytes = size_t(units) * unit;
        char* copy = local;
        // Sixteen bytes are kept for the terminator, so up to 496 bytes of text stay in the local
        // array.
        if (bytes + 16 > sizeof local) {
            heap = static_cast<char*>(TrackedAlloc(bytes + 16, kSource, __LINE__));
            if (!heap) return -1;
            copy = heap;
        }
        std::memcpy(copy, text, bytes);
        std::memset(copy + bytes, 0, 16);
        source = copy;
    }
    WideString wide(source, format);
    // The wide text has its own storage, so the narrow copy can go as soon as the conversion is
    // done.
    TrackedFree(heap);
    if (wide.failed()) return -1;
    return GetWideStringWidthWithFont(wide.get(), -1, handle);
}

int GetStringWidthDefaultFont(const char* text, int length) {
    return GetStringWidthWithFont(text, length, kDefaultFontHandle);
}

int DrawWideStringWithFont(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                           uint32_t edgeColor) {
    // Nothing to draw counts as success and is settled before the wait and the font lookup.
    if (text == nullptr || text[0] == 0 || length == 0 || DrawAreaEmpty()) return 0;
    WaitIfInactive();
    // Looked up after the wait, so the record is not held across the time the program sits
    // inactive.
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) {
        AddLogLine(L"フォントハンドル値が異常です\n");
        return -1;
    }
    if (IsGpuPath()) Begin2DDrawing();
    DrawBracket bracket;
    if (bracket.Needed(f)) {
        const int* area = DrawStateDrawArea();
        // This exit stands before Begin, so no End is owed.
        if (x >= area[2]) return 0;
        // The width is not measured, so the box runs to the right edge of the draw area. With y =
        // 100, a gap of 4 and a height of 24 it covers rows 98 to 127, with 3 spare rows below.
        IntRect box{x, y - f->metrics.gap / 2, area[2], y + f->metrics.height + 3};
        box = Clamp(box, IntRect{area[0], area[1], area[2], area[3]});
        bracket.Begin(f, box);
    }
    int result = f->textureCache ? DrawStringHardware(x, y, float(x), float(y), text, length, color, f, edgeColor, 0)
                                 : DrawStringSoftware(x, y, text, length, color, f, edgeColor, 0);
    bracket.End();
    return result;
}

int DrawWideStringScaledWithFont(float x, float y, const wchar_t* text, int length, uint32_t color, int font,
                                 uint32_t edgeColor, double scaleX, double scaleY) {
    if (text == nullptr || text[0] == 0 || length == 0 || DrawAreaEmpty()) return 0;
    WaitIfInactive();
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) {
        AddLogLine(L"フォントハンドル値が異常です\n");
        return -1;
    }
    if (IsGpuPath()) Begin2DDrawing();
    DrawBracket bracket;
    if (bracket.Needed(f)) {
        const int* area = DrawStateDrawArea();
        if (int(x) >= area[2]) return 0;
        // The height follows the scale: 24 at a scale of 2 gives 48 rows plus 3 spare.
        IntRect box{int(x), int(y), area[2], int(y) + 3 + Trunc(f->metrics.height * scaleY)};
        bracket.Begin(f, box);
    }
    // The hardware path keeps the fractional position, while the software path gets it cut to
    // whole pixels.
    int result = f->textureCache
                     ? DrawStringScaledHardware(0, text, length, color, f, edgeColor, scaleX, scaleY, int(x), int(y), x, y)
                     : DrawStringScaledSoftware(text, length, color, f, edgeColor, scaleX, scaleY, int(x), int(y));
    bracket.End();
    return result;
}

int DrawWideStringRotatedWithFont(int x, int y, uint32_t color, int font, uint32_t edgeColor, const wchar_t* text,
                                  int length, double scaleX, double scaleY, double centerX, double centerY,
                                  double angle) {
    if (text == nullptr || text[0] == 0 || length == 0 || DrawAreaEmpty()) return 0;
    WaitIfInactive();
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) {
        AddLogLine(L"フォントハンドル値が異常です\n");
        return -1;
    }
    if (IsGpuPath()) Begin2DDrawing();
    DrawBracket bracket;
    if (bracket.Needed(f)) {
        const int* area = DrawStateDrawArea();
        // Turned text can reach in any direction from its position, so the bracket covers the
        // whole draw area.
        bracket.Begin(f, IntRect{area[0], area[1], area[2], area[3]});
    }
    int result = f->textureCache ? DrawStringRotatedHardware(text, length, color, f, edgeColor, scaleX, scaleY,
                                                             centerX, centerY, angle, x, y)
                                 : DrawStringRotatedSoftware(text, length, color, f, edgeColor, scaleX, scaleY,
                                                             centerX, centerY, angle, x, y);
    bracket.End();
    return result;
}

// The handle is resolved first because the font's character format decides how the narrow text is
// read. The same handle is then used for the draw, so format and font belong together.
int DrawStringWithFont(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor) {
    int handle = ResolveHandle(font);
    int format = GetFontHandleCharCode(handle);
    if (format < 0) return -1;
    WideString wide(text, format);
    if (wide.failed()) return -1;
    return DrawWideStringWithFont(x, y, wide.get(), wide.length(), color, handle, edgeColor);
}

int DrawStringDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    return DrawStringWithFont(x, y, text, color, kDefaultFontHandle, edgeColor);
}

int DrawStringScaledWithFont(float x, float y, const char* text, uint32_t color, int font, uint32_t edgeColor,
                             int, double scaleX, double scaleY) {
    int handle = ResolveHandle(font);
    int format = GetFontHandleCharCode(handle);
    if (format < 0) return -1;
    WideString wide(text, format);
    if (wide.failed()) return -1;
    return DrawWideStringScaledWithFont(x, y, wide.get(), wide.length(), color, handle, edgeColor, scaleX, scaleY);
}

int DrawStringRotatedWithFont(int x, int y, uint32_t color, int font, uint32_t edgeColor, int, const char* text,
                              double scaleX, double scaleY, double centerX, double centerY, double angle) {
    int handle = ResolveHandle(font);
    int format = GetFontHandleCharCode(handle);
    if (format < 0) return -1;
    WideString wide(text, format);
    if (wide.failed()) return -1;
    return DrawWideStringRotatedWithFont(x, y, color, handle, edgeColor, wide.get(), wide.length(), scaleX, scaleY,
                                         centerX, centerY, angle);
}

int DrawFormatStringDefaultFont(int x, int y, uint32_t color, const char* format, ...) {
    int handle = ResolveHandle(kDefaultFontHandle);
    int charFormat = GetFontHandleCharCode(handle);
    if (charFormat < 0) return -1;
    char buffer[2048 * 4 + 4];   // 2,048 units of up to four bytes
    va_list args;
    va_start(args, format);
    // The text is written in the font's own character format, because DrawStringWithFont decodes
    // it by that format. The limit of 2048 counts units, while the buffer is sized in bytes.
    int n = FormatStringInFormatV(charFormat, 0, GetCharEncoding(), kEncodingUtf16Le, buffer, 2048, format, args);
    va_end(args);
    if (n < 0) return -1;
    return DrawStringWithFont(x, y, buffer, color, kDefaultFontHandle, 0);
}

// Each output pointer may be null and is then skipped. Returns -1, with nothing written, when
// there is no default font record.
int GetDefaultFontParams(wchar_t* faceName, int* size, int* thickness, int* fontType, int* charsetIndex,
                         int* edgeSize, int* italic) {
    FontHandle* f = GetFontRecord(kDefaultFontHandle);
    if (f == nullptr) return -1;
    // The built-in fallback only stands in for a default font that could
    // not be made: what it is meant to be are the default settings, and a
    // screen-mode change makes the default font again from what it reads
    // here, which took the fallback's face "Fallback" for the game's own.
    if (g_FontSystem.fallback && g_FontSystem.userDefaultFont <= 0) {
        const DefaultFontSettings& d = g_DefaultFontSettings;
        // Copies the whole fixed array, so the caller's buffer must be at least that large however
        // short the name is.
        if (faceName) std::memcpy(faceName, d.faceName, sizeof d.faceName);
        if (size) *size = d.size;
        if (thickness) *thickness = d.thickness;
        if (fontType) *fontType = d.fontType;
        if (charsetIndex) *charsetIndex = d.charsetIndex;
        if (edgeSize) *edgeSize = d.edgeSize;
        if (italic) *italic = d.italic;
        return 0;
    }
    if (faceName) std::memcpy(faceName, f->faceName, sizeof f->faceName);
    if (size) *size = f->metrics.size;
    if (thickness) *thickness = f->metrics.thickness;
    if (fontType) *fontType = f->fontType;
    if (charsetIndex) *charsetIndex = f->metrics.charsetIndex;
    if (edgeSize) *edgeSize = f->edgeSize;
    if (italic) *italic = f->metrics.italic;
    return 0;
}

// A default font chosen by the user wins. Otherwise the built-in default is set up first, because
// its handle is read afterwards.
int QueryDefaultFontHandle() {
    if (g_FontSystem.userDefaultFont > 0) return g_FontSystem.userDefaultFont;
    SetupDefaultFont();
    return g_FontSystem.defaultFont;
}

// Answers with the font's texture flag, or -1 for an invalid handle, so a plain truth test would
// take an invalid font for a cached one.
int IsFontTextureCached(int font) {
    FontHandle* f = GetFontRecord(font);
    return f ? f->textureCache : -1;
}

int IsFontHandleValid(int font) { return GetFontRecord(font) ? 1 : 0; }

int GetFontHandleSize(int font) {
    FontHandle* f = GetFontRecord(font);
    return f ? f->metrics.size : -1;
}

int GetDefaultFontCharSpacing() {
    FontHandle* f = GetFontRecord(kDefaultFontHandle);
    return f ? f->charSpacing : -1;
}

} // namespace DuZiz
