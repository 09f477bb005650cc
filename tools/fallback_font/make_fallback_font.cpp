// Writes the built-in fallback font of the library: a font-data image
// without glyphs of its own (face "Fallback", 8 x 16 pixels) and the glyph
// sheet, a 1-bit Windows bitmap of 128 x 128 pixels in 16 columns and 8
// rows of 8 x 16 cells, white glyphs on the transparent colour magenta,
// LZ-packed and turned into 6-bit text. The glyph designs below are this
// project's own: a 5 x 7 dot grid, each row drawn two pixels high, the
// letters sitting on row 13 of the cell and the descenders of g, j, p, q and
// y one dot lower. Codes 1 to 31 and 127 are hollow boxes; 0 and 32 blank.
//
// Usage: make_fallback_font OUTPUT.inc
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "writers/font_data_writer.h"
#include "writers/image_writer.h"
#include <cstdio>
#include <string>

namespace {

// Seven rows of five dots for codes 33 to 126, rows separated by '|'.
const char* const kGlyphs[94] = {
    "  #  |  #  |  #  |  #  |  #  |     |  #  ",   // !
    " # # | # # |     |     |     |     |     ",   // "
    " # # |#####| # # | # # | # # |#####| # # ",   // #
    "  #  | ####|# #  | ### |  # #|#### |  #  ",   // $
    "##   |##  #|   # |  #  | #   |#  ##|   ##",   // %
    " ##  |#  # |# #  | #   |# # #|#  # | ## #",   // &
    "  #  |  #  |     |     |     |     |     ",   // '
    "   # |  #  | #   | #   | #   |  #  |   # ",   // (
    " #   |  #  |   # |   # |   # |  #  | #   ",   // )
    "     |  #  |# # #| ### |# # #|  #  |     ",   // *
    "     |  #  |  #  |#####|  #  |  #  |     ",   // +
    "     |     |     |     |  ## |   # |  #  ",   // ,
    "     |     |     |#####|     |     |     ",   // -
    "     |     |     |     |     | ##  | ##  ",   // .
    "    #|   # |   # |  #  | #   | #   |#    ",   // /
    " ### |#   #|#  ##|# # #|##  #|#   #| ### ",   // 0
    "  #  | ##  |  #  |  #  |  #  |  #  | ### ",   // 1
    " ### |#   #|    #|   # |  #  | #   |#####",   // 2
    "#####|   # |  #  |   # |    #|#   #| ### ",   // 3
    "   # |  ## | # # |#  # |#####|   # |   # ",   // 4
    "#####|#    |#### |    #|    #|#   #| ### ",   // 5
    "  ## | #   |#    |#### |#   #|#   #| ### ",   // 6
    "#####|    #|   # |  #  | #   | #   | #   ",   // 7
    " ### |#   #|#   #| ### |#   #|#   #| ### ",   // 8
    " ### |#   #|#   #| ####|    #|   # | ##  ",   // 9
    "     | ##  | ##  |     | ##  | ##  |     ",   // :
    "     | ##  | ##  |     | ##  |  #  | #   ",   // ;
    "   # |  #  | #   |#    | #   |  #  |   # ",   // <
    "     |     |#####|     |#####|     |     ",   // =
    " #   |  #  |   # |    #|   # |  #  | #   ",   // >
    " ### |#   #|    #|   # |  #  |     |  #  ",   // ?
    " ### |#   #|    #| ## #|# # #|# # #| ### ",   // @
    " ### |#   #|#   #|#####|#   #|#   #|#   #",   // A
    "#### |#   #|#   #|#### |#   #|#   #|#### ",   // B
    " ### |#   #|#    |#    |#    |#   #| ### ",   // C
    "###  |#  # |#   #|#   #|#   #|#  # |###  ",   // D
    "#####|#    |#    |#### |#    |#    |#####",   // E
    "#####|#    |#    |#### |#    |#    |#    ",   // F
    " ### |#   #|#    |# ###|#   #|#   #| ####",   // G
    "#   #|#   #|#   #|#####|#   #|#   #|#   #",   // H
    " ### |  #  |  #  |  #  |  #  |  #  | ### ",   // I
    "  ###|   # |   # |   # |   # |#  # | ##  ",   // J
    "#   #|#  # |# #  |##   |# #  |#  # |#   #",   // K
    "#    |#    |#    |#    |#    |#    |#####",   // L
    "#   #|## ##|# # #|# # #|#   #|#   #|#   #",   // M
    "#   #|#   #|##  #|# # #|#  ##|#   #|#   #",   // N
    " ### |#   #|#   #|#   #|#   #|#   #| ### ",   // O
    "#### |#   #|#   #|#### |#    |#    |#    ",   // P
    " ### |#   #|#   #|#   #|# # #|#  # | ## #",   // Q
    "#### |#   #|#   #|#### |# #  |#  # |#   #",   // R
    " ####|#    |#    | ### |    #|    #|#### ",   // S
    "#####|  #  |  #  |  #  |  #  |  #  |  #  ",   // T
    "#   #|#   #|#   #|#   #|#   #|#   #| ### ",   // U
    "#   #|#   #|#   #|#   #|#   #| # # |  #  ",   // V
    "#   #|#   #|#   #|# # #|# # #|# # #| # # ",   // W
    "#   #|#   #| # # |  #  | # # |#   #|#   #",   // X
    "#   #|#   #| # # |  #  |  #  |  #  |  #  ",   // Y
    "#####|    #|   # |  #  | #   |#    |#####",   // Z
    " ### | #   | #   | #   | #   | #   | ### ",   // [
    "#    | #   | #   |  #  |   # |   # |    #",   // backslash
    " ### |   # |   # |   # |   # |   # | ### ",   // ]
    "  #  | # # |#   #|     |     |     |     ",   // ^
    "     |     |     |     |     |     |#####",   // _
    " #   |  #  |     |     |     |     |     ",   // `
    "     |     | ### |    #| ####|#   #| ####",   // a
    "#    |#    |# ## |##  #|#   #|#   #|#### ",   // b
    "     |     | ### |#    |#    |#   #| ### ",   // c
    "    #|    #| ## #|#  ##|#   #|#   #| ####",   // d
    "     |     | ### |#   #|#####|#    | ### ",   // e
    "  ## | #  #| #   |###  | #   | #   | #   ",   // f
    "     | ####|#   #|#   #| ####|    #| ### ",   // g (descender)
    "#    |#    |# ## |##  #|#   #|#   #|#   #",   // h
    "  #  |     | ##  |  #  |  #  |  #  | ### ",   // i
    "   # |     |  ## |   # |   # |#  # | ##  ",   // j (descender)
    "#    |#    |#  # |# #  |##   |# #  |#  # ",   // k
    " ##  |  #  |  #  |  #  |  #  |  #  | ### ",   // l
    "     |     |## # |# # #|# # #|#   #|#   #",   // m
    "     |     |# ## |##  #|#   #|#   #|#   #",   // n
    "     |     | ### |#   #|#   #|#   #| ### ",   // o
    "     |#### |#   #|#   #|#### |#    |#    ",   // p (descender)
    "     | ## #|#  ##|#   #| ####|    #|    #",   // q (descender)
    "     |     |# ## |##  #|#    |#    |#    ",   // r
    "     |     | ####|#    | ### |    #|#### ",   // s
    " #   | #   |###  | #   | #   | #  #|  ## ",   // t
    "     |     |#   #|#   #|#   #|#  ##| ## #",   // u
    "     |     |#   #|#   #|#   #| # # |  #  ",   // v
    "     |     |#   #|#   #|# # #|# # #| # # ",   // w
    "     |     |#   #| # # |  #  | # # |#   #",   // x
    "     |#   #|#   #|#   #| ####|    #| ### ",   // y (descender)
    "     |     |#####|   # |  #  | #   |#####",   // z
    "   # |  #  |  #  | #   |  #  |  #  |   # ",   // {
    "  #  |  #  |  #  |  #  |  #  |  #  |  #  ",   // |
    " #   |  #  |  #  |   # |  #  |  #  | #   ",   // }
    "     |     | #   |# # #|   # |     |     ",   // ~
};

bool HasDescender(int code) { return code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y'; }

// Cell pixels (8 x 16, 1 = glyph) of one code.
void DrawCell(int code, unsigned char cell[16][8]) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) cell[y][x] = 0;
    if (code == 0 || code == 32) return;
    if (code < 32 || code == 127) {
        for (int y = 3; y <= 13; ++y)
            for (int x = 1; x <= 6; ++x) cell[y][x] = (y == 3 || y == 13 || x == 1 || x == 6) ? 1 : 0;
        return;
    }
    const char* glyph = kGlyphs[code - 33];
    const int top = HasDescender(code) ? 2 : 0;   // in pixels
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (glyph[row * 6 + col] == '#') {
                cell[top + row * 2][1 + col] = 1;
                cell[top + row * 2 + 1][1 + col] = 1;
            }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fallback_font OUTPUT.inc\n");
        return 2;
    }
    std::vector<uint32_t> pixels(128 * 128, 0);
    for (int code = 0; code < 128; ++code) {
        unsigned char cell[16][8];
        DrawCell(code, cell);
        const int ox = (code % 16) * 8, oy = (code / 16) * 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) pixels[size_t(oy + y) * 128 + ox + x] = cell[y][x];
    }
    kivo_tools::BmpOptions bmp;
    bmp.width = 128;
    bmp.height = 128;
    bmp.bitCount = 1;
    bmp.palette = {0xFF00FF, 0xFFFFFF};
    const kivo_tools::Bytes sheet = kivo_tools::WriteBmp(bmp, pixels);
    kivo_tools::Bytes packed(DuZiz::LzWorstCaseSize(sheet.size()));
    packed.resize(DuZiz::EncodeLz(sheet.data(), sheet.size(), packed.data()));
    std::string text(DuZiz::Base64TextLength(packed.size()), '\0');
    DuZiz::EncodeBase64Text(packed.data(), packed.size(), text.data());

    kivo_tools::FontDataOptions font;
    font.face = u"Fallback";
    font.size = 16;
    font.height = 16;
    font.cellSize = 8;
    font.ascent = 14;
    const kivo_tools::Bytes image = kivo_tools::WriteFontData(font);

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    std::fprintf(out, "// Written by tools/fallback_font/make_fallback_font.cpp; do not edit.\n");
    std::fprintf(out, "const uint8_t kFallbackFontImage[%u] = {", unsigned(image.size()));
    for (size_t i = 0; i < image.size(); ++i) std::fprintf(out, "%s%s%u", i ? "," : "", i % 16 ? " " : "\n    ", image[i]);
    std::fprintf(out, "};\n// %u bytes of sheet, %u packed.\nconst char kFallbackGlyphSheetText[] =", unsigned(sheet.size()),
                 unsigned(packed.size()));
    for (size_t i = 0; i < text.size(); i += 96) std::fprintf(out, "\n    \"%s\"", text.substr(i, 96).c_str());
    std::fprintf(out, ";\n");
    std::fclose(out);
    return 0;
}
