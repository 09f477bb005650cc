/*
 * Lays a data file out in a growing buffer: the header with key bytes and form letters, then any
 * prelude and block, then the body. The checksum and the scrambling come last because they work on
 * the finished bytes. Map files branch off at once to a 20-byte header; the other kinds share a
 * 10-byte one. Byte 2 takes the checksum in both layouts.
 */
#include "writers/protected_data_writer.h"
#include "data/data_protection.h"

namespace kivo_tools {

namespace {

Bytes WriteMapFile(const Bytes& body, const ProtectionSettings& s) {
    Bytes out(20, 0);
    out[0] = s.keys[0];
    out[3] = s.keys[1];
    out[9] = s.keys[2];
    if (s.form == ProtectedForm::kPlain) {
        const char* mark = "NUSKM";
        for (int i = 0; i < 5; ++i) out[10 + i] = uint8_t(mark[i]);
    }
    out[16] = s.utf8 ? 'U' : 0;
    out.insert(out.end(), body.begin(), body.end());
    const bool checked = s.keys[0] || s.keys[1] || s.keys[2];
    if (s.form == ProtectedForm::kPlain) {
        if (checked) out[2] = SumBytes8(out.data() + 20, out.size() - 20);
    } else {
        // The decoding routine does the scrambling, run over the plain body, which relies on its
        // transform undoing itself when applied again. It is handed byte 2 as the place for the
        // sum.
        DecodeProtectedData(out.data(), 20, out.size(), 3, s.keys, -3, &out[2], kProtectionStepped, "");
    }
    return out;
}

} // namespace

Bytes WriteProtectedDataFile(DataFileKind kind, const Bytes& body, const ProtectionSettings& s) {
    if (kind == DataFileKind::kMapFile) return WriteMapFile(body, s);

    const bool gameDat = kind == DataFileKind::kGameDat;
    Bytes out(10, 0);
    out[0] = s.keys[0];
    // Game.dat has its second and third key at 8 and 6 and the text flag at 9; the other files use
    // 3, 9 and 6.
    out[gameDat ? 8 : 3] = s.keys[1];
    out[gameDat ? 6 : 9] = s.keys[2];
    out[gameDat ? 9 : 6] = s.utf8 ? 'U' : 0;
    switch (s.form) {
    case ProtectedForm::kPlain:
        out[1] = 'N'; out[4] = 'U'; out[5] = 'S'; out[7] = 'K';
        out[8] = kind == DataFileKind::kCommonEvent ? 'C' : 'M';
        break;
    case ProtectedForm::kTwister:
        out[1] = 'P'; out[5] = 'U'; out[7] = s.twisterByte7;
        out.insert(out.end(), s.prelude, s.prelude + 5);
        {
            // Resizing a copy leaves the caller's settings alone. The body then starts at byte
            // 143: 10 of header, 5 of prelude, 128 of block.
            Bytes block = s.passedOver;
            block.resize(128, 0);
            out.insert(out.end(), block.begin(), block.end());
        }
        break;
    case ProtectedForm::kStepped:
        out[1] = 'P'; out[5] = 'T'; out[7] = 'K';
        out.insert(out.end(), s.prelude, s.prelude + 5);
        PutU32(out, uint32_t(s.passedOver.size()));
        out.insert(out.end(), s.passedOver.begin(), s.passedOver.end());
        break;
    case ProtectedForm::kUnmarked:
        out[1] = 'X';
        break;
    }
    out.insert(out.end(), body.begin(), body.end());

    const bool checked = !gameDat && (s.keys[0] || s.keys[1] || s.keys[2]);
    switch (s.form) {
    case ProtectedForm::kPlain:
        if (checked) out[2] = SumBytes8(out.data() + 10, out.size() - 10);
        break;
    case ProtectedForm::kTwister:
        // Readers untwist, check the sum, then decipher the head: so the
        // head is enciphered first and the sum taken over the ciphertext.
        CryptTwisterHead(out.data(), out.size());
        if (checked) out[2] = SumBytes8(out.data() + 10, out.size() - 10);
        DecodeProtectedData(out.data(), 10, out.size(), 3, s.keys, 0, nullptr, kProtectionTwister, "");
        break;
    case ProtectedForm::kStepped:
    case ProtectedForm::kUnmarked:
        DecodeProtectedData(out.data(), 10, out.size(), 3, s.keys, checked ? -3 : 0, &out[2],
                            kProtectionStepped, "");
        break;
    }
    return out;
}

} // namespace kivo_tools
