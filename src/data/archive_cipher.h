// The engine cipher of the newer archive generations and its key
// provision: the switch between key mode and the table cipher, the table
// cipher itself (three 256-byte tables XORed in by position), the building
// of the tables, the scrambling of header copies held in memory, the key
// store file and the pass strings of start-up.
//
// How the keys are made (one design shared by the reader, start-up and the
// project's archive writer; archives only read with the derivation they
// were written with):
// - Pass text: the installation's key store text when the key store holds
//   one, else kArchiveDefaultPassString. That setting is the only built-in
//   key of the program.
// - Key block (64 bytes): BuildArchiveKeyBlock(pass): the AES-CTR keystream
//   of a key and counter made from CRC-32 values of the pass text.
// - Tables (768 bytes): BuildArchiveCipherTables: key and counter are eight
//   CRC-32 values, each over a lane number, the 15 parameter bytes, the
//   version, the pass text and the key block; the tables are the AES-CTR
//   keystream (the engine's AES of aes_ctr.h) of that key and counter.
// - Image layer (versions 331 and 1010): DeriveImageCipherKey feeds four
//   parameter bytes mixed with the pass text's CRC-32 to the key deriver.
// - Extra room of an encrypted image in memory: ArchiveImageRoom(key block).
//
// Callers: start-up (version, pass text), the archive reader through its
// cipher hook, the encrypted-image loader, the archive writer in tools/.
// Bad input: any bytes are valid parameters; a missing or damaged key store
// yields an empty text. Limits: pass texts are used up to 255 bytes.
// Threading: main thread; the cipher state is global and the header
// scramble draws from the calling thread's run-time generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace DuZiz {

// The built-in pass text, used when no other is given.
inline constexpr char kArchiveDefaultPassString[] = "417";
constexpr size_t kArchiveCipherTablesSize = 768;
constexpr size_t kArchiveKeyBlockSize = 64;
constexpr size_t kKeyStoreFileSize = 17726;
constexpr uint8_t kKeyStoreMarker = 145;

// On for 331..999 and from 1010 on.
bool IsEngineCipherVersion(int version);

// Stores the version and the pass text (null: none), builds the key block
// and installs the reader's cipher hook while the engine cipher is on.
void SetArchiveCipherVersion(int version, const char* const* passHolder);
int GetArchiveCipherVersion();
bool GetEngineCipherMode();
const char* GetArchivePass();
const uint8_t* GetArchiveKeyBlock();

// XORs positions [start, end). With `dataAtStart` clear `data` addresses
// position 0, else the byte at `start`.
void ArchiveCipherXor(uint8_t* data, const uint8_t tables[kArchiveCipherTablesSize], uint64_t start,
                      uint64_t end, bool dataAtStart);

void BuildArchiveKeyBlock(const char* pass, uint8_t block[kArchiveKeyBlockSize]);
void BuildArchiveCipherTables(const uint8_t parameters[15], int version, const char* pass,
                              const uint8_t keyBlock[kArchiveKeyBlockSize],
                              uint8_t tables[kArchiveCipherTablesSize]);

// mode 0: build the tables and XOR data [start, end) (data addresses
// position 0); modes 1 and 11: build or take from the cache (the archive
// reader receives its copy through `tablesOut`). Always true.
bool SetupArchiveCipher(int mode, int version, const uint8_t parameters[15], const char* pass, uint8_t* data,
                        uint64_t start, uint64_t end, const uint8_t* keyBlock, uint8_t* tablesOut);

// mode 1 scramble, -1 unscramble; only while `gate` is positive.
void ScrambleArchiveHeader(uint8_t header[64], int mode, int gate, int* stateOut);

// The key store beside the program ("Data/TgagYqic.pswh" below `folder`,
// the program folder with its final separator). mode 1 stores `text`.
std::string AccessKeyStoreFile(const std::wstring& folder, int mode, const std::string& text);

// Start-up's pass text for a mode (-1 reset, 0 folder probe, or a cipher
// version): the key store text, or empty (the default then applies).
std::string GetArchivePassString(const std::wstring& programFolder, int mode);

// 1 when the processor has AVX and the system saves its registers.
int HasAvx();
// Tests turn the wide path off to compare both.
void AllowWideArchiveXor(bool allowed);

// Image layer key and the extra room of an encrypted image.
void DeriveImageCipherKey(const uint8_t parameters[15], int version, const char* pass, uint8_t key[16],
                          uint8_t counter[16]);
size_t ArchiveImageRoom(const uint8_t keyBlock[kArchiveKeyBlockSize]);

} // namespace DuZiz
