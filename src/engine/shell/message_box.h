// Message boxes of the engine. Every box goes through one replaceable
// routine so tests (and the end-to-end runs) never block on a box.
#pragma once

// Texts are UTF-8; `type` takes the Windows MB_* flags. Returns the
// button pressed (IDOK = 1 when the box is answered automatically).
int ShowMessageBox(const char* text, const char* caption, void* owner, unsigned type);

using MessageBoxRoutine = int (*)(const char* text, const char* caption, void* owner, unsigned type);
// Returns the routine it replaces; null restores the real box.
MessageBoxRoutine SetMessageBoxRoutine(MessageBoxRoutine routine);

// When the environment variable KIVO_MESSAGE_BOX_FILE names a file, boxes
// are appended to it ("caption\ttext\n") and answered with OK instead.
void UseMessageBoxFileFromEnvironment();
