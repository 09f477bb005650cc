// Writes a text to a file in one go, in text mode (each "\n" becomes
// "\r\n"), creating the file or cutting it to length 0; tells the player
// when the file cannot be opened. Used by the debug window for its log.
// The path is handed to the file system as it stands (UTF-8 here).
// Main thread (the box waits for the player).
#pragma once
#include <string>

bool WriteTextFile(const std::string& text, const std::string& path);
