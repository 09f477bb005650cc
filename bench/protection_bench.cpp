// Unscrambling and verifying a 64 MiB protected buffer in each form,
// against memcpy of the same bytes in the same run. Each figure is the
// best of several runs; a run starts from a fresh copy of the stored
// bytes (the copy is not timed).
#include "data/aes_ctr.h"
#include "data/data_protection.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kSize = 64u << 20;
constexpr size_t kStart = 10;   // as in the 10-byte data files
constexpr int kRuns = 7;

using Clock = std::chrono::steady_clock;

// Keeps the highest rate of kRuns runs, since other load on the machine can only slow a run down.
// The step has to work on the same buffer that is passed as work, and both vectors must hold at
// least kSize bytes.
template <class Step>
double BestMegabytesPerSecond(Step step, const std::vector<uint8_t>& stored, std::vector<uint8_t>& work) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The steps that decode in place leave plain bytes behind, so without this refill the
        // second run would decode data already decoded.
        std::memcpy(work.data(), stored.data(), kSize);
        auto t0 = Clock::now();
        step();
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // Decimal megabytes: 64 MiB is 67.1 MB, so a run of 0.05 s gives about 1342 MB/s.
        double rate = kSize / 1e6 / seconds;
        if (rate > best) best = rate;
    }
    return best;
}

void Print(const char* name, double rate, double reference) {
    std::printf("%-40s %9.0f MB/s  %5.1f %% of memcpy\n", name, rate, 100.0 * rate / reference);
}

} // namespace

int main() {
    std::vector<uint8_t> plain(kSize), stored(kSize), work(kSize), copy(kSize);
    uint32_t x = 1;
    // Takes the top byte of the generator's state, as the low bits of such a generator repeat
    // after short periods.
    for (uint8_t& b : plain) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);

    const double memcpyRate = BestMegabytesPerSecond(
        [&] { std::memcpy(copy.data(), work.data(), kSize); }, plain, work);
    std::printf("%-40s %9.0f MB/s\n", "memcpy (reference)", memcpyRate);

    const uint8_t keys[3] = {0x5A, 0x13, 0xC3};
    struct Form { const char* name; int form; int keyCount; };
    const Form forms[] = {
        {"checksum only", kProtectionNone, 0},
        {"stepped form, 1 key + checksum", kProtectionStepped, 1},
        {"stepped form, 3 keys + checksum", kProtectionStepped, 3},
        {"twister form + checksum", kProtectionTwister, 3},
    };
    bool allVerified = true;
    for (const Form& f : forms) {
        stored = plain;
        uint8_t check = 0;
        // Prepares the stored bytes and the check value from the plain ones; the timed calls below
        // must get the same start, keys and form to undo it.
        DecodeProtectedData(stored.data(), kStart, kSize, f.keyCount, keys, -3, &check, f.form, "");
        bool verified = true;
        double rate = BestMegabytesPerSecond([&] {
            // The call stands left of && so that it runs even after a failed run; the other way
            // round, later runs would time an empty step.
            verified = DecodeProtectedData(work.data(), kStart, kSize, f.keyCount, keys, 3, &check, f.form, "") &&
                       verified;
        }, stored, work);
        // work still holds the output of the last run, which is compared here outside the timing.
        allVerified = allVerified && verified && std::memcmp(work.data(), plain.data(), kSize) == 0;
        Print(f.name, rate, memcpyRate);
    }

    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t counter[16] = {0};
    AesCtrContext context;
    InitAesCtr(context, key, counter);
    stored = plain;
    // Counter mode XORs a key stream onto the data, so the same call encrypts here and decrypts
    // below.
    AesCtrCrypt(context, stored.data(), kSize);
    for (bool instructions : {true, false}) {
        AllowAesInstructions(instructions);
        double aesRate = BestMegabytesPerSecond([&] {
            // Each run has to begin at the initial counter again to get the key stream that made
            // stored; the key setup is therefore part of the time.
            InitAesCtr(context, key, counter);
            AesCtrCrypt(context, work.data(), kSize);
        }, stored, work);
        allVerified = allVerified && std::memcmp(work.data(), plain.data(), kSize) == 0;
        Print(instructions ? "AES-128 counter mode (AES instructions)" : "AES-128 counter mode (tables)", aesRate,
              memcpyRate);
    }
    AllowAesInstructions(true);

    std::printf("%s\n", allVerified ? "every form restored the plain bytes" : "MISMATCH");
    return allVerified ? 0 : 1;
}
