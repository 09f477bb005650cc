// Save and load of a game state holding 1,000,000 string variables, against
// a reference measured in the same run on the same body: one memcpy of the
// body plus LZ4 compression (for the save) and LZ4 decompression (for the
// load). The save builds the whole file image (both writer passes, check
// value, compression, scrambling); the load parses it into fresh records.
#include "data/data_protection.h"
#include "engine/shell/message_box.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include <windows.h>
#include <lz4.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class F>
double Best(F body) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        double start = Seconds();
        body();
        best = std::min(best, Seconds() - start);
    }
    return best * 1000;
}

} // namespace

int main() {
    // No CDataBase.project beside the benchmark: the database section reads
    // its types and skips the definitions.
    SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) { return 1; });
    SetDatabaseFatalRoutine([] {});
    const std::string title = "Bench";
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    variables.stringVariables.resize(1000000);
    for (size_t i = 0; i < variables.stringVariables.size(); ++i)
        variables.stringVariables[i] = "value " + std::to_string(i * 7919 % 100003);
    Game_DataBase database;
    SaveRecords records{&system, &variables, &database, nullptr, nullptr};

    std::vector<uint8_t> file;
    const double save = Best([&] { BuildSaveFileImage(records, title, 1, file); });
    bool loaded = false;
    const double load = Best([&] {
        Game_SystemState s;
        Game_VariableStore v;
        v.systemState = &s;
        Game_DataBase d;
        SaveReadInfo info;
        loaded = ParseSaveFileImage(file, title, {&s, &v, &d, nullptr, nullptr}, false, false, info) ==
                 SaveReadResult::kLoaded;
    });

    // The reference on the variable section's own bytes (nearly the whole body).
    g_SaveDataStream.BeginSizing();
    variables.WriteToSaveData();
    const uint32_t unpacked = g_SaveDataStream.position;
    std::vector<uint8_t> body(unpacked);
    g_SaveDataStream.BeginWrite(body.data(), unpacked);
    variables.WriteToSaveData();
    g_SaveDataStream.BeginWrite(nullptr, 0);
    std::vector<uint8_t> copy(body.size()), packed(size_t(LZ4_compressBound(int(body.size())))), back(body.size());
    int packedSize = 0;
    const double refSave = Best([&] {
        std::memcpy(copy.data(), body.data(), body.size());
        packedSize = LZ4_compress_default(reinterpret_cast<const char*>(copy.data()), reinterpret_cast<char*>(packed.data()),
                                          int(copy.size()), int(packed.size()));
    });
    const double refLoad = Best([&] {
        std::memcpy(copy.data(), body.data(), body.size());
        LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(back.data()), packedSize,
                            int(back.size()));
    });
    // The scrambling over the file, which the format adds to both sides.
    std::vector<uint8_t> scrambled = file;
    const uint8_t keys[3] = {1, 2, 3};
    const double scramble = Best([&] {
        DecodeProtectedData(scrambled.data(), 20, scrambled.size(), 3, keys, 0, nullptr, kProtectionTwister, "");
    });
    // Reading the variable section alone from its bytes.
    const double sectionRead = Best([&] {
        Game_VariableStore v;
        g_SaveDataStream.BeginRead(body.data(), unpacked);
        v.ReadFromSaveData(false);
        g_SaveDataStream.BeginRead(nullptr, 0);
    });
    std::printf("parts: scrambling the file %.1f ms, reading the variable section alone %.1f ms\n", scramble,
                sectionRead);
    std::printf("1,000,000 string variables: variable section %u bytes, file %zu bytes, loaded %s\n", unpacked, file.size(),
                loaded ? "yes" : "NO");
    std::printf("save: %8.1f ms   reference (memcpy + LZ4 compress):   %8.1f ms   ratio %.2f\n", save, refSave,
                save / refSave);
    std::printf("load: %8.1f ms   reference (memcpy + LZ4 decompress): %8.1f ms   ratio %.2f\n", load, refLoad,
                load / refLoad);
    return loaded ? 0 : 1;
}
