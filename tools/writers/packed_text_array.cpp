/*
 * Packs bytes with the LZ coder, turns them into 6-bit text and prints that text as adjoining C++
 * string literals.
 */
#include "writers/packed_text_array.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"

namespace kivo_tools {

std::string PackAsText(const Bytes& image) {
    Bytes packed(DuZiz::LzWorstCaseSize(image.size()));
    packed.resize(DuZiz::EncodeLz(image.data(), image.size(), packed.data()));
    // The first call, given no output buffer, serves for its returned length, which sizes the
    // string for the second.
    std::string text(DuZiz::EncodeBase64Text(packed.data(), packed.size(), nullptr), '\0');
    DuZiz::EncodeBase64Text(packed.data(), packed.size(), text.data());
    return text;
}

void WriteTextArray(FILE* out, const char* name, const std::string& text) {
    std::fprintf(out, "char %s[] =\n", name);
    for (size_t i = 0; i < text.size(); i += 96) std::fprintf(out, "    \"%s\"\n", text.substr(i, 96).c_str());
    std::fprintf(out, "    ;\n");
}

} // namespace kivo_tools
