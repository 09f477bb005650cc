// Clipboard text for the engine (UTF-16). Opens the clipboard on the main
// window; fails with -1 when another program holds it or no Unicode text
// is there. Main thread.
#pragma once

namespace DuZiz {

// With a buffer: copies the text (at most bufferBytes bytes when that is
// not negative; the copy then may lack its terminator, as the caller sized
// it) and returns 0. Without: returns the text's size in bytes with its
// terminator.
int GetClipboardTextWide(wchar_t* buffer, int bufferBytes);
int SetClipboardTextWide(const wchar_t* text);

} // namespace DuZiz
