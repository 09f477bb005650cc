// The decoder framework: the choice of the kind and the skip flags, the
// byte position with its seek threshold and end flag, whole decodes, the
// PCM image kind, and files read from an archive like plain files.
#include "decoder_test_support.h"
#include "core/tracked_memory.h"
#include "data/archive_cache.h"
#include "sound_movie/dshow_pcm_image.h"
#include "test_support.h"
#include "writers/archive_writer.h"
#include <windows.h>

using namespace DuZiz;
using namespace decoder_test;
using kivo_tools::MakeWaveFile;
using kivo_tools::WaveFmtBody;

namespace {

// The block align of 4 and the rate of 176400 bytes a second follow from two 16-bit channels at
// 44100 Hz. Pass a multiple of 4 to get whole frames.
Bytes Stereo16Wave(size_t bytes) {
    return MakeWaveFile({{"fmt ", WaveFmtBody(1, 2, 44100, 16, 4, 176400)}, {"data", Counting(bytes)}});
}

} // namespace

TEST(SoundDecoder, FlagsChooseWhichDecodersAreTried) {
    InitSoundDecoding();
    const Bytes wave = Stereo16Wave(4000);
    const Bytes vorbis = kivo_tools::EncodeOggVorbis(Tone(4000, 1, 8000), 1, 8000, {});
    const Bytes opus = kivo_tools::EncodeOggOpus(Tone(4800, 1, 48000), 1, {});
    struct Case { const char* name; const Bytes* file; int flags; int result; int kind; };
    // A set bit skips a decoder: 0x01 WAVE, 0x02 Vorbis, 0x04 Opus, and 0x78 covers the other four
    // bits. The rows that skip one kind set 0x78 as well, so that none of those can take the file
    // instead. 0x7B is every bit but 0x04, which leaves Opus alone.
    const Case cases[] = {
        {"WAVE", &wave, 0, 0, kSoundDecoderWave},
        {"WAVE skipped", &wave, 0x01 | 0x08 | 0x10 | 0x20 | 0x40, -1, -1},
        {"Vorbis", &vorbis, 0, 0, kSoundDecoderVorbis},
        {"Vorbis skipped", &vorbis, 0x02 | 0x78, -1, -1},
        {"Opus", &opus, 0, 0, kSoundDecoderOpus},
        {"Opus only", &opus, 0x7B, 0, kSoundDecoderOpus},
        {"Opus skipped", &opus, 0x04 | 0x78, -1, -1},
        {"every flag", &wave, 0x7F, -1, -1},
        {"every flag, Vorbis", &vorbis, 0x7F, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecoder m(*c.file);
        EXPECT_EQ(m.Open(c.flags), c.result);
        EXPECT_EQ(m.decoder.open, c.result == 0 ? 1 : 0);
        // Closing reports -1 for a decoder that never opened, so a failed open leaves nothing for
        // the caller to close.
        if (c.result == 0) EXPECT_EQ(m.decoder.kind, c.kind);
        else EXPECT_EQ(CloseSoundDecoder(&m.decoder), -1) << "a decoder that did not open";
    }
    // Nothing at all reads a text file; the decoder stays closed.
    MemoryDecoder text(Bytes(3000, 'k'));
    EXPECT_EQ(text.Open(), -1);
    // Reading a closed decoder is allowed and gives 0 bytes.
    EXPECT_EQ(ReadSoundDecoder(&text.decoder, nullptr, 0), 0u);
    EXPECT_EQ(CloseSoundDecoder(&text.decoder), -1);
}

TEST(SoundDecoder, SeeksWithinSixteenBytesChangeNothingAndTheEndHoldsUntilAMove) {
    const Bytes data = Counting(8000);
    MemoryDecoder m(MakeWaveFile({{"fmt ", WaveFmtBody(1, 2, 44100, 16, 4, 176400)}, {"data", data}}));
    ASSERT_EQ(m.Open(), 0);
    Bytes piece(400);
    ASSERT_EQ(ReadSoundDecoder(&m.decoder, piece.data(), 400), 400u);
    EXPECT_EQ(m.decoder.position, 400);
    // 400 bytes = sample 100; samples 97 to 103 lie within 15 bytes.
    for (int64_t sample : {97, 100, 103}) {
        // The samples stand for bytes 388, 400 and 412. Each seek reports success yet leaves the
        // position at 400, so a caller cannot count on landing exactly on a nearby sample.
        EXPECT_EQ(SeekSoundDecoder(&m.decoder, sample), 0);
        EXPECT_EQ(m.decoder.position, 400) << sample;
    }
    // The read goes on from byte 400, although the last seek asked for 412.
    EXPECT_EQ(ReadSoundDecoder(&m.decoder, piece.data(), 4), 4u);
    EXPECT_EQ(Bytes(piece.begin(), piece.begin() + 4), Bytes(data.begin() + 400, data.begin() + 404));

    // Sample 96 lies 20 bytes back from 404: a real move.
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 96), 0);
    // Sample 96 times 4 bytes is 384, and the next read must deliver the data from there.
    EXPECT_EQ(m.decoder.position, 384);
    EXPECT_EQ(ReadSoundDecoder(&m.decoder, piece.data(), 4), 4u);
    EXPECT_EQ(Bytes(piece.begin(), piece.begin() + 4), Bytes(data.begin() + 384, data.begin() + 388));

    // Run out: the end flag stays through near seeks and reads give 0.
    EXPECT_EQ(ReadAll(&m.decoder).size(), 8000u - 388);
    // The last read ended at 388, so 7612 of the 8000 bytes were left to run out.
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 1998), 0);   // 8 bytes back from the end
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
    EXPECT_EQ(ReadSoundDecoder(&m.decoder, piece.data(), 4), 0u);
    // Sample 1990 is byte 7960, 40 back from the end. That is far enough for a real move, which
    // clears the flag and leaves 40 bytes to read.
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 1990), 0);
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 0);
    EXPECT_EQ(ReadAll(&m.decoder), Bytes(data.begin() + 7960, data.end()));

    // A seek beyond the end: the next read reports the end.
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 100000), 0);
    // The seek to byte 400000 itself succeeds; it is the read that finds nothing and raises the
    // end flag.
    EXPECT_EQ(ReadSoundDecoder(&m.decoder, piece.data(), 4), 0u);
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);

    // The loop-start hint is block align x sample.
    SetDecoderLoopStartHint(&m.decoder, 10);
    // Ten samples of 4 bytes: the hint is kept in bytes and not in samples.
    EXPECT_EQ(m.decoder.loopStartHint, 40);
}

TEST(SoundDecoder, WholeDecodesAfterReadsStartFromTheBeginning) {
    const Bytes vorbis = kivo_tools::EncodeOggVorbis(Tone(6000, 2, 16000), 2, 16000, {});
    for (const Bytes& file : {Stereo16Wave(12000), vorbis}) {
        // A second decoder on the same file, read from start to end, supplies the expected bytes.
        MemoryDecoder first(file);
        ASSERT_EQ(first.Open(), 0);
        const Bytes all = ReadAll(&first.decoder);

        MemoryDecoder m(file);
        ASSERT_EQ(m.Open(), 0);
        Bytes piece(5000);
        // This moves the decoder into the sound. The whole decode has to go back to the start by
        // itself, or its result would lack the first part.
        ReadSoundDecoder(&m.decoder, piece.data(), 5000);
        DecoderWaveFormat f{};
        void* pcm = nullptr;
        int64_t size = 0;
        ASSERT_EQ(DecodeSoundToPcm(&m.decoder, &f, &pcm, &size), 0);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(size, GetDecoderTotalBytes(&m.decoder));
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), all);
        // The decoded block is handed to the caller, who frees it with TrackedFree.
        TrackedFree(pcm);
    }
}

// The granule position of an Ogg file's last page is only a claim: a
// sound effect of a few kilobytes whose last page says 64 million or a
// quarter of a billion samples decodes to what its pages hold, holding
// memory for that, instead of taking 256 MiB or failing for want of 1 GiB;
// a claim past the 4 GiB a whole decode can hold (a damaged high byte of
// the granule position) still decodes what the pages hold. A long sound
// whose claim is true still comes out whole.
TEST(SoundDecoder, AWholeDecodeHoldsWhatTheFileDeliversNotWhatItsLastPageClaims) {
    // Searches backwards for the mark that starts each Ogg page and gives the offset of the last
    // one, or 0 if it finds none. The file must hold at least 4 bytes, or the unsigned start index
    // would wrap.
    auto lastPage = [](const Bytes& f) {
        for (size_t i = f.size() - 4; i-- > 0;)
            if (std::memcmp(&f[i], "OggS", 4) == 0) return i;
        return size_t(0);
    };
    const std::vector<int16_t> tone = Tone(88200, 2, 44100);
    const Bytes files[] = {kivo_tools::EncodeOggVorbis(tone, 2, 44100, {}), kivo_tools::EncodeOggOpus(tone, 2, {})};
    for (const Bytes& original : files) {
        // At 4 bytes a sample these claims mean 256 MiB, 1 GiB and 4 TiB, for two seconds of real
        // sound.
        for (uint64_t granule : {uint64_t(1) << 26, uint64_t(1) << 28, uint64_t(1) << 40}) {
            SCOPED_TRACE(testing::Message() << original.size() << " bytes, granule " << granule);
            Bytes file = original;
            // The granule position lies 6 bytes into an Ogg page header, behind the 4-byte mark,
            // the version and the flags. It is 8 bytes long with the lowest byte first.
            const size_t at = lastPage(file) + 6;
            // Fails when no page was found and also when the only page is the first, whose granule
            // position belongs to the headers.
            ASSERT_GT(at, 6u);
            for (int i = 0; i < 8; ++i) file[at + size_t(i)] = uint8_t(granule >> (8 * i));
            // The page checksum covers the changed bytes. Without a new one the decoder would
            // reject the page and the claim would never be seen.
            kivo_tools::SealOggPages(file);
            MemoryDecoder reference(file);
            ASSERT_EQ(reference.Open(), 0);
            // Reading in pieces until the end shows what the pages really hold, with no use of the
            // claimed length.
            const Bytes all = ReadAll(&reference.decoder, 4096);
            // Two seconds at 44100 Hz are 352800 bytes, so this makes sure that the changed page
            // did not cost much of the sound.
            ASSERT_GT(all.size(), 300000u);

            MemoryDecoder m(file);
            ASSERT_EQ(m.Open(), 0);
            // A stereo 16-bit sample takes 4 bytes. Asking for only 2 leaves room for samples a
            // decoder takes off the claim.
            ASSERT_GE(GetDecoderTotalBytes(&m.decoder), int64_t(granule) * 2) << "the claim reaches the decoder";
            const int before = GetTrackedAllocBytes();
            void* pcm = nullptr;
            int64_t size = 0;
            ASSERT_EQ(DecodeSoundToPcm(&m.decoder, nullptr, &pcm, &size), 0);
            // Memory still held after the decode must fit 2 MiB, where even the smallest claim
            // would need 256.
            EXPECT_LE(GetTrackedAllocBytes() - before, 2 << 20);
            ASSERT_EQ(size, int64_t(all.size()));
            EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), all);
            TrackedFree(pcm);
        }
    }
    // Six seconds of stereo: more than the block a whole decode starts with.
    const Bytes longer = kivo_tools::EncodeOggVorbis(Tone(270000, 2, 44100), 2, 44100, {});
    // Here the last page tells the truth: 270000 samples of 4 bytes are 1080000, and the claimed
    // total, the decoded size and the piecewise read must all agree.
    MemoryDecoder reference(longer);
    ASSERT_EQ(reference.Open(), 0);
    const Bytes all = ReadAll(&reference.decoder, 4096);
    MemoryDecoder m(longer);
    ASSERT_EQ(m.Open(), 0);
    void* pcm = nullptr;
    int64_t size = 0;
    ASSERT_EQ(DecodeSoundToPcm(&m.decoder, nullptr, &pcm, &size), 0);
    EXPECT_EQ(size, 1080000);
    EXPECT_EQ(size, GetDecoderTotalBytes(&m.decoder));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size), all);
    TrackedFree(pcm);
}

TEST(SoundDecoder, PcmImageServesReadsAndSeeksFromMemory) {
    // The DirectShow kind once its graph has run: a PCM image in memory.
    SoundDecoder d{};
    // The decoder is put together by hand instead of being opened, so everything that reading
    // relies on has to be filled in below.
    d.kind = kSoundDecoderPcmImage;
    d.format = {1, 2, 44100, 176400, 4, 16, 0};
    PcmImageState& image = PcmImageOf(&d);
    image.capacity = 1000;
    // The block must be as large as the capacity set above and come from the tracked allocator,
    // since growing and closing work on it.
    image.image = static_cast<unsigned char*>(TrackedAlloc(1000, __FILE__, __LINE__));
    const Bytes first = Counting(600), second = Counting(900, 3);
    AppendPcmToImage(&d, first.data(), int32_t(first.size()));
    // The first 600 bytes fit into 1000. The next 900 make 1500, so the image grows by one step of
    // 1048576, and the 600 already stored must survive the move.
    EXPECT_EQ(image.capacity, 1000);
    AppendPcmToImage(&d, second.data(), int32_t(second.size()));
    EXPECT_EQ(image.capacity, 1000 + 1048576) << "grown by whole megabytes";
    EXPECT_EQ(image.size, 1500);

    d.outBufferSize = 176400;
    d.outBuffer = static_cast<unsigned char*>(TrackedAlloc(size_t(d.outBufferSize), __FILE__, __LINE__));
    // Set once the buffers are in place, as reads on a decoder that is not open give nothing.
    d.open = 1;
    Bytes want = first;
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(GetDecoderTotalBytes(&d), 1500);
    EXPECT_EQ(ReadAll(&d, 256), want);
    EXPECT_EQ(SeekSoundDecoder(&d, 0), 0);
    EXPECT_EQ(ReadAll(&d, 256), want) << "sample 0 rewinds the image exactly";
    EXPECT_EQ(SeekSoundDecoder(&d, 100), 0);
    // Sample 100 is byte 400, which leaves 1100 of the 1500 bytes.
    EXPECT_EQ(ReadAll(&d), Bytes(want.begin() + 400, want.end()));
    EXPECT_EQ(SeekSoundDecoder(&d, 5000), 0);
    Bytes piece(4);
    // Sample 5000 is byte 20000, far past the 1500 in the image. The seek is accepted and the read
    // then gives nothing.
    EXPECT_EQ(ReadSoundDecoder(&d, piece.data(), 4), 0u) << "beyond the image";
    EXPECT_EQ(CloseSoundDecoder(&d), 0);
    // The reference points at state inside the decoder, so it can still be looked at after the
    // close, which must have cleared the pointer.
    EXPECT_EQ(image.image, nullptr);
}

TEST(SoundDecoder, FilesInAnArchiveDecodeLikePlainFiles) {
    test_support::ScratchFolder scratch;
    const Bytes wave = MakeWaveFile({{"fmt ", WaveFmtBody(1, 2, 44100, 16, 4, 176400)},
                                     {"data", AsBytes(Tone(20000, 2, 44100))},
                                     {"smpl", kivo_tools::SmplBody(100, 15000)}});
    const Bytes vorbis = kivo_tools::EncodeOggVorbis(Tone(20000, 2, 22050), 2, 22050, {"LOOPSTART=500"});
    const Bytes opus = kivo_tools::EncodeOggOpus(Tone(9600, 2, 48000), 2, {});
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"Sound/se.wav", wave}, {"Sound/bgm.ogg", vorbis}, {"Sound/voice.opus", opus}};
    kivo_tools::ArchiveWriterOptions options;
    // This has to be the same string as the one given to SetArchiveKeyString below, or the archive
    // could not be read.
    options.keyString = "sound-test";
    kivo_tools::ArchiveWriter writer(options);
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(writer.AddFile(name, bytes));
        std::wstring plain = scratch / (L"Plain\\" + test_support::Widen(name));
        // Parent first, then child, and both before the write. From the second file on the folders
        // exist already and the failed calls do no harm.
        CreateDirectoryW((scratch / L"Plain").c_str(), nullptr);
        CreateDirectoryW((scratch / L"Plain\\Sound").c_str(), nullptr);
        ASSERT_TRUE(test_support::WriteWholeFile(plain, std::string(bytes.begin(), bytes.end())));
    }
    const Bytes archive = writer.Finish();
    // The archive answers for a folder of its own name without the extension: Data.nusk serves the
    // paths below Data\. No such folder is made on disk, so those paths can be opened only through
    // the archive.
    ASSERT_TRUE(test_support::WriteWholeFile(scratch / L"Data.nusk", std::string(archive.begin(), archive.end())));

    // Cache, extension, key and stream functions are global, so the test starts from a fresh cache
    // and default settings before it sets its own.
    TermArchiveCache();
    InitArchiveCache();
    ResetArchiveSettings();
    SetArchiveExtension(L"nusk");
    SetArchiveKeyString("sound-test");
    InstallArchiveStreamFunctions();

    // Decodes one path whole and gives its loop start; a failure on the way gives empty bytes. The
    // lambda returns a value, so it uses EXPECT and an early return where ASSERT would not
    // compile.
    auto decode = [](const std::wstring& path, int64_t* loopStart) {
        void* stream = FileStreamOpen(path.c_str(), 0);
        EXPECT_NE(stream, nullptr);
        if (!stream) return Bytes{};
        // The decoder reads through this stream while it works, so the stream is closed only after
        // the decoder.
        SoundStreamAccess access{*GetFileStreamOps(), stream};
        SoundDecoder d{};
        Bytes out;
        if (OpenSoundDecoder(&d, &access, 0, 2, 0) == 0) {
            GetDecoderLoopInfo(&d, loopStart, nullptr);
            DecoderWaveFormat f;
            void* pcm = nullptr;
            int64_t size = 0;
            if (DecodeSoundToPcm(&d, &f, &pcm, &size) == 0) {
                out.assign(static_cast<uint8_t*>(pcm), static_cast<uint8_t*>(pcm) + size);
                TrackedFree(pcm);
            }
            CloseSoundDecoder(&d);
        }
        FileStreamClose(stream);
        return out;
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::wstring wide = test_support::Widen(name);
        std::wstring inArchive = scratch / (L"Data\\" + wide);
        void* probe = FileStreamOpen(inArchive.c_str(), 0);
        ASSERT_NE(probe, nullptr);
        // Proves that the archive serves the path; without this the comparison could be between
        // two plain files.
        EXPECT_EQ(FileStreamIsInArchive(probe), 1);
        FileStreamClose(probe);
        // The same preset on both sides means that two failed decodes would compare equal, as
        // would two empty results. The check that the plain file gave data rules that out.
        int64_t loopA = -2, loopB = -2;
        Bytes fromArchive = decode(inArchive, &loopA);
        Bytes fromFile = decode(scratch / (L"Plain\\" + wide), &loopB);
        EXPECT_FALSE(fromFile.empty());
        EXPECT_EQ(fromArchive, fromFile);
        EXPECT_EQ(loopA, loopB);
    }
    // The stream functions are taken out before the cache they read from is shut down, and the
    // settings go back to their defaults for the tests that follow.
    SetArchiveStreamFunctions(nullptr);
    TermArchiveCache();
    ResetArchiveSettings();
}
