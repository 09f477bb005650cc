// The project's own writer of data archives: packs files and folders into
// the archive format the reader accepts, in key mode (7-byte key, per-file
// keys) or with no key, with the LZ encoder and a Huffman encoder that
// builds the decoder's tree. Used by tests (fixtures), the benchmark and to
// pack the sample game's folders.
// Names are UTF-8 paths with '/' or '\\'; they are stored in the archive's
// code page. Not thread-safe per writer.
#pragma once
#include "writers/file_writer.h"
#include <cstdint>
#include <string>

namespace kivo_tools {

// Huffman-codes a byte range the way the archive reader decodes it.
Bytes EncodeHuffman(const uint8_t* data, size_t size);

enum class PackChoice { Auto, Never, Always };   // Auto: only when smaller

struct ArchiveWriterOptions {
    std::string keyString;            // empty: the default key string
    bool noKey = false;               // store nothing enciphered
    bool packHeaderBlock = true;      // LZ + Huffman over the header block
    PackChoice lz = PackChoice::Auto;
    PackChoice huffman = PackChoice::Auto;
    uint8_t huffmanKiB = 255;         // 255: whole files; else KiB at head and tail
    uint32_t codePage = 932;
    uint16_t flagsGeneration = 0;     // Flags bits 16-31
    // Engine cipher (331..999, from 1010): the table cipher replaces the key;
    // the tables come from the parameters, this version and the pass text.
    int engineCipherVersion = 0;
    uint8_t cipherParameters[15] = {};
    std::string passString;           // empty: the built-in pass text
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(ArchiveWriterOptions options = {});
    // Adds a file (its folders are made as needed); `writeTime` is a
    // Windows file time. False for an empty name or a path already used.
    bool AddFile(const std::string& path, const Bytes& data, uint64_t writeTime = 0);
    bool AddDirectory(const std::string& path);
    // The whole archive image.
    Bytes Finish() const;

private:
    struct Node {
        std::string name;        // in the archive's code page
        bool directory = false;
        Bytes data;
        uint64_t writeTime = 0;
        std::vector<int> children;
    };
    int FindOrMakeDirectory(int parent, const std::string& name);
    ArchiveWriterOptions options_;
    std::vector<Node> nodes_;    // node 0 is the root
};

// Turns a finished engine-cipher archive (331 or 1010 and the versions
// without the AES layer) into the encrypted data image the engine loads in
// data mode 2: AES-CTR ranges, the table layer over positions 64 to
// size - 65, and the header mask. Start-up passes the same pass text.
// Made from the format with the cipher primitives alone, none of the
// loader's own steps, so that the loader's tests read bytes it did not make.
void EncryptArchiveImage(Bytes& image, int version, const std::string& passString);

// Packs every file below `folder` (a disk folder) into one archive.
bool PackFolderToArchive(const std::wstring& folder, const ArchiveWriterOptions& options, Bytes& out);

} // namespace kivo_tools
