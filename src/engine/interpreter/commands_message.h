// The text-input box of the string command's text input, drawn by the scene
// for every interpreter that may hold one, the colour rule of its edge and
// the font it opens with.
// Main thread only.
#pragma once

struct Game_EventInterpreter;

struct TextInputRgb {
    int r = 0, g = 0, b = 0;
};
// A dark text (luminance 0.299 R + 0.587 G + 0.114 B of 70 or less) gets
// an edge 70 lighter on each channel (at most 255); any other text a black edge.
TextInputRgb TextInputEdgeColour(TextInputRgb text);

// Draws the open text input of the deepest child of `interpreter` (nothing
// when it has none) in the system database's colours at the system state's
// text-input position.
void DrawTextInputBox(Game_EventInterpreter& interpreter);
// The boxes of the main interpreter, every map event's interpreter and
// every running parallel common event.
void DrawTextInputBoxes();
// The library's default font, which the box draws with, becomes the
// message font: the text-input slot's face, the message size times the
// screen scale, the engine fonts' thickness, anti-aliased unless the game
// data's smoothing setting says otherwise.
void SelectTextInputFont();
