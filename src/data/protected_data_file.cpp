// Protected data-file forms over DecodeProtectedData, the key deriver and
// the AES counter mode.
#include "data/protected_data_file.h"
#include "data/aes_ctr.h"
#include "data/data_protection.h"
#include "data/key_deriver.h"
#include <algorithm>

namespace {

constexpr size_t kShortHeader = 10;
constexpr size_t kMapHeader = 20;
constexpr size_t kPreludeEnd = 15;         // five prelude bytes at 10 to 14
constexpr size_t kSteppedLengthEnd = 19;  // then a 32-bit length at 15 to 18

// Key material lives on the stack only for the call; wipe it so it does
// not linger in memory the program later hands out.
void Wipe(void* p, size_t n) {
    // Writing through a volatile pointer keeps the compiler from dropping the loop, since the
    // wiped memory is not read again.
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n--) *b++ = 0;
}

bool IsPlainShortHeader(const uint8_t* h, DataFileKind kind) {
    // Bytes 0, 2, 3, 6 and 9 are not compared: depending on the kind they hold key bytes, the
    // check byte or the UTF-8 flag.
    const uint8_t kindLetter = kind == DataFileKind::kCommonEvent ? 'C' : 'M';
    return h[1] == 'N' && h[4] == 'U' && h[5] == 'S' && h[7] == 'K' && h[8] == kindLetter;
}

bool AnyKey(const DataFileLayout& layout) {
    return layout.keyBytes[0] != 0 || layout.keyBytes[1] != 0 || layout.keyBytes[2] != 0;
}

bool OpenMapFileBody(uint8_t* buffer, size_t size, const std::string& path, DataFileLayout& layout) {
    if (size < kMapHeader) return false;
    layout.checkedFrom = kMapHeader;
    layout.keyBytes[0] = buffer[0];
    layout.keyBytes[1] = buffer[3];
    layout.keyBytes[2] = buffer[9];
    layout.utf8 = buffer[16] == 'U';
    layout.bodyStart = kMapHeader;
    const bool plain = buffer[10] == 'N' && buffer[11] == 'U' && buffer[12] == 'S' && buffer[13] == 'K' &&
                       buffer[14] == 'M';
    layout.protectionKind = plain ? 0 : kProtectionStepped;
    if (!plain)
        DecodeProtectedData(buffer, kMapHeader, size, 3, layout.keyBytes, 0, nullptr, kProtectionStepped, path);
    // The sum runs over the unpacked body, so it has to wait until the reader has unpacked and
    // parsed it.
    layout.verifyAfterParse = AnyKey(layout);
    return true;
}

} // namespace

void TwisterKeyParameters(uint8_t h, const uint8_t s[4], uint8_t p[4]) {
    // The casts keep the low byte, so sums wrap at 256. With h = 10 and s = 1, 2, 3, 4 the
    // parameters are 13, 1, 14 and 12; with h = 250 and s[0] = 4 the first is 262 - 256 = 6.
    p[0] = uint8_t(h + 3 * s[0]);
    p[1] = uint8_t(s[2] ^ s[1]);
    p[2] = uint8_t(h ^ s[3]);
    p[3] = uint8_t(h + s[2] - s[0]);
}

void CryptTwisterHead(uint8_t* buffer, size_t size) {
    if (size <= kTwisterCipherStart) return;
    uint8_t parameters[4];
    TwisterKeyParameters(buffer[7], buffer + 11, parameters);
    // The deriver starts its generators from the first two parameters
    // inside DeriveKeyAndIv, so no separate set-up is needed here.
    KeyDeriver deriver;
    InitKeyDeriver(deriver);
    uint8_t key[16], counter[16];
    DeriveKeyAndIv(deriver, parameters, key, counter);
    AesCtrContext context;
    InitAesCtr(context, key, counter);
    // A 100-byte file has bytes 20 to 99 deciphered, a 1000-byte file only bytes 20 to 345.
    AesCtrCrypt(context, buffer + kTwisterCipherStart, std::min(size - kTwisterCipherStart, kTwisterCipherMax));
    Wipe(key, sizeof key);
    Wipe(counter, sizeof counter);
    Wipe(deriver.keyArea, sizeof deriver.keyArea);
    Wipe(&context, sizeof context);
}

bool OpenDataFileBody(uint8_t* buffer, size_t size, DataFileKind kind, const std::string& path,
                      DataFileLayout& layout) {
    layout = DataFileLayout{};
    if (kind == DataFileKind::kMapFile) return OpenMapFileBody(buffer, size, path, layout);
    if (size < kShortHeader) return false;

    const bool gameDat = kind == DataFileKind::kGameDat;
    layout.checkedFrom = kShortHeader;
    layout.keyBytes[0] = buffer[0];
    layout.keyBytes[1] = gameDat ? buffer[8] : buffer[3];
    layout.keyBytes[2] = gameDat ? buffer[6] : buffer[9];
    layout.utf8 = (gameDat ? buffer[9] : buffer[6]) == 'U';
    // Game.dat carries no checksum in any form.
    const bool checked = !gameDat && AnyKey(layout);

    if (IsPlainShortHeader(buffer, kind)) {
        layout.protectionKind = 0;
        layout.bodyStart = kShortHeader;
        layout.verifyAfterParse = checked;
        return true;
    }

    if (buffer[1] == 'P' && buffer[5] == 'U') {
        layout.protectionKind = kProtectionTwister;
        DecodeProtectedData(buffer, kShortHeader, size, 3, layout.keyBytes, 0, nullptr, kProtectionTwister, path);
        // The sum is taken over unscrambled but still enciphered bytes, so it must come before
        // CryptTwisterHead changes them. It covers the whole file at once, which is why
        // verifyAfterParse stays false.
        if (checked && !DecodeProtectedData(buffer, kShortHeader, size, 0, nullptr, 3, buffer + 2,
                                            kProtectionNone, path))
            return false;
        if (size < kPreludeEnd || size < kTwisterBodyStart) return false;
        CryptTwisterHead(buffer, size);
        layout.bodyStart = kTwisterBodyStart;
        return true;
    }

    // Runs before the form is known, because stepped and unrecognised files are unscrambled alike.
    // Decoding starts at byte 10, so the tests on bytes 1, 5 and 7 still see the header as loaded.
    DecodeProtectedData(buffer, kShortHeader, size, 3, layout.keyBytes, 0, nullptr, kProtectionStepped, path);
    layout.verifyAfterParse = checked;
    if (buffer[1] == 'P' && buffer[5] == 'T' && buffer[7] == 'K') {
        layout.protectionKind = kProtectionStepped;
        if (size < kSteppedLengthEnd) return false;
        const uint8_t* n = buffer + kPreludeEnd;
        const uint32_t skipped = uint32_t(n[0]) | uint32_t(n[1]) << 8 | uint32_t(n[2]) << 16 | uint32_t(n[3]) << 24;
        // At least 19 bytes are certain here, so the subtraction cannot wrap, while 19 + skipped
        // could with a 32-bit size_t. In a 100-byte file 81 is accepted and leaves an empty body
        // at 100; 82 is refused.
        if (skipped > size - kSteppedLengthEnd) return false;
        layout.bodyStart = kSteppedLengthEnd + skipped;
        return true;
    }
    // Kind 0 does not mean an untouched buffer here: the bytes from 10 on were unscrambled above.
    layout.protectionKind = 0;
    layout.bodyStart = kShortHeader;
    return true;
}

bool VerifyParsedDataFile(uint8_t* buffer, size_t parseEnd, const DataFileLayout& layout, const std::string& path) {
    if (!layout.verifyAfterParse) return true;
    // A parse that ended before checkedFrom gives an empty range instead of a reversed one.
    return DecodeProtectedData(buffer, layout.checkedFrom, std::max(parseEnd, layout.checkedFrom), 0, nullptr, 3,
                               buffer + 2, kProtectionNone, path);
}
