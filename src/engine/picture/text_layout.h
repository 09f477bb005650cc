// Tagged text laid out, typed out over time and drawn: the state of one
// piece of prepared text (TextDrawState), its restart and typing step, and
// the walk over its characters and tags (DrawTaggedText) that records line
// sizes in a layout and draws glyphs, ruby and icons in a drawing.
//
// The walk reaches fonts and drawing only through the TextRenderer seam;
// its default measures every glyph as a box of its size and draws nothing,
// until start-up installs LibraryTextRenderer (text_renderer.h).
// A character and the variation selectors that follow it are one glyph.
// Every index into the colour table and the line tables is checked; a
// colour outside the table is black. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TextDrawState {
    std::string Text;
    std::string SourceText;
    std::string StartedText;
    float OriginX = 0.0f;
    float OriginY = 0.0f;
    int CursorX = 0;
    int CursorY = 0;
    int LineIndex = 0;
    int Position = 0;
    int ColourIndex = 0;
    int FontSize = 24;
    int EdgeWidth = 0;
    double TypingSpeed = 240.0;
    double TypingProgress = 0.0;
    double PreviousProgress = 0.0;
    uint8_t ShowAll = 0;
    std::vector<int> LineWidths;
    std::vector<int> LineTops;
    std::vector<int> LineHeights;
    std::vector<int> LinePixelWidths;
    int FontSlot = 0;
    uint8_t ChoiceMode = 0;
    uint8_t KeyWait = 0;
    uint8_t CloseRequested = 0;
    int WaitPosition = 0;
    int WaitFrames = 0;
    int KeyWaitPosition = 0;
    int WidestLine = 0;
    int WidestLinePixels = 0;
    int HiddenCount = 0;
    int PixelScale = 1;
    uint8_t ColourTableDirty = 1;
    int OutlineColourIndex = -1;
    int ShadowColourIndex = -1;
    std::vector<int> ColourTable;
    int NearestFilter = 0;
    int RubySize = 0;
    int OriginMapEvent = -1;
    int OriginCommonEvent = -1;
    int OriginLine = -1;
    double BaseTypingSpeed = 240.0;
    // Missing image names and glyphs that could not be cached, already
    // reported for this text (each once); emptied by Restart.
    std::vector<std::string> ReportedNames;

    // Defaults; the ruby size from system variable 9,000,023; sets the
    // renderer's default font type and thickness.
    TextDrawState();

    // Shows SourceText from its beginning.
    void Restart();
    // One frame of typing.
    void AdvanceTyping();
    // The colour table entry, black outside the table.
    int GetColour(int index) const;
    // Records the current line's width, top and height `lineHeight`.
    void RecordLineMetrics(int lineHeight);
};

// What the walk needs of fonts and drawing.
struct TextRenderer {
    // Width in pixels of `bytes` bytes of text (one or more characters) at
    // pixel size `size`.
    int (*glyphWidth)(const char* text, int bytes, int slot, int size, int edgeWidth, int smoothing);
    // Draws one character; -1 when it could not be drawn.
    int (*drawGlyph)(double x, double y, const char* text, int bytes, int colour, int edgeColour, int slot,
                     int size, int edgeWidth, int smoothing, double scaleX, double scaleY, double angle);
    // 0 when the font of these settings cannot hold its glyphs on a
    // texture while drawing through a graphics device; 1 otherwise.
    int (*glyphCacheable)(int slot, int size, int edgeWidth, int smoothing);
    // Icon n: its graph handle (0 or less: none) and size.
    int (*icon)(int number, int* width, int* height);
    // Draws a graph into the box; when angle != 0, with its top-left corner
    // at (x1, y1), x2 - x1 by y2 - y1 in size, turned about that corner.
    void (*drawImage)(int graph, double x1, double y1, double x2, double y2, double angle);
    // Inline images: the whole image of a file name through the engine's
    // image cache (0 or less: not loadable), its size, a temporary
    // sub-image and its deletion, and the engine's frame counter.
    int (*loadImage)(const std::string& name);
    int (*imageSize)(int graph, int* width, int* height);
    int (*subImage)(int x, int y, int width, int height, int graph);
    void (*deleteImage)(int graph);
    int (*frameCounter)();
    // Packed screen colour.
    int (*packColour)(int red, int green, int blue);
    // Sampling of the following drawing: 0 nearest, 1 bilinear.
    void (*setSampling)(int mode);
    // Makes sure the font of these settings exists (mode -1: the font
    // table's smoothing kind); every call of the walk begins with the
    // text's starting font.
    void (*ensureFont)(int slot, int size, int edgeWidth, int mode);
    // Settings of the game data and the engine.
    int characterSpacing;       // signed, default 0
    int messageLineSpacing;     // default 6
    int choiceLineSpacing;      // default 6
    int defaultSampling;        // restored after an unsmoothed icon
    int smoothing;              // the engine font table's smoothing kind
    int textScale;              // 100 or 200
};

// The default renderer, before start-up installs the library's: glyphs of
// one byte are half their size wide, longer ones their size; nothing is
// drawn; there are no icons and no images.
TextRenderer DefaultTextRenderer();
// Returns the renderer it replaces.
TextRenderer SetTextRenderer(const TextRenderer& renderer);

// Lays the text out (draw false) or draws it as far as typing has come.
void DrawTaggedText(TextDrawState& state, bool draw, double angle, double scaleX, double scaleY);
// A layout; the widest line and the lowest line bottom, in size units.
void MeasureTaggedText(TextDrawState& state, int* width, int* height);
// The font size rule of the engine's magnification and data version.
int AdjustFontSize(int size);
