// Binary images kept in the source tree as C++ text: LZ-packed, written as
// the library's 6-bit text and laid out as a writable char array of 96
// characters a line, which the library unpacks at run time. Used by the
// writers of the embedded shader and blob images.
#pragma once
#include "writers/file_writer.h"
#include <cstdio>
#include <string>

namespace kivo_tools {

// The image packed and written as text.
std::string PackAsText(const Bytes& image);
// "char name[] = ...;" holding `text`.
void WriteTextArray(FILE* out, const char* name, const std::string& text);

} // namespace kivo_tools
