// The Live2D core binding and the Live2D module with stand-in core
// libraries of our own: which library is loaded, the log lines, the
// results, the module's state, the shader archive, Live2D model handles,
// and that every start and shut-down leaves no block behind.
#include "live2d_test_support.h"
#include "core/library.h"
#include "engine/shell/program_assembly.h"
#include "core/library_modules.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "data/archive_entry_stream.h"
#include "model/live2d_json.h"
#include "model/live2d_shader_blobs.h"
#include "model/live2d_support_memory.h"
#include "model/model_module.h"
#include "live2d_shaders/live2d_shader_programs.h"
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

using namespace DuZiz;
using namespace live2d_test;

namespace {

// The tab count comes from the caller because the log pads each name to a column, so it differs
// with the length of the name: `_csmGetVersion@0` and `_csmGetPartIds@4` both take five. The text
// starts at "Error", since Live2DLines has by then cut off the time stamp and the indent, and it
// keeps the "\r\n".
std::string MissingLine(const char* name, int tabs) {
    return std::string("Error : Live2D API ") + name + std::string(size_t(tabs), '\t') + "を取得できませんでした\r\n";
}

bool IsLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

// Each row puts one variant beside the program, binds, compares the result, log and module handle,
// then unbinds and checks that nothing is left. A result of -1 has two forms: without a library
// nothing is loaded or logged, while with a missing entry the library has been loaded and its
// success line stands before the error line.
TEST(Live2DCoreBinding, EachStandInGivesItsResultAndLogLines) {
    struct Row {
        const char* name;
        const wchar_t* variant;   // null: no library beside the program
        int result;
        std::vector<std::string> lines;
    } rows[] = {
        {"no library: silent", nullptr, -1, {}},
        {"every entry", L"complete", 0, {kLoadedLine}},
        {"decorated key entries only", L"decorated_keys", 0, {kLoadedLine}},
        {"no csmGetVersion", L"no_version", -1, {kLoadedLine, MissingLine("_csmGetVersion@0", 5)}},
        {"two missing: the first is named", L"no_part_ids_and_masks", -1,
         {kLoadedLine, MissingLine("_csmGetPartIds@4", 5)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchLog log;
        CoreLibraryBeside beside(row.variant);
        ASSERT_EQ(beside.copied(), row.variant != nullptr);
        EXPECT_EQ(BindLive2DCore(), row.result);
        EXPECT_EQ(Live2DLines(log), row.lines);
        // The handle follows the file and not the result: a bind that fails on a missing entry
        // leaves the library loaded, and it takes UnbindLive2DCore to free it.
        EXPECT_EQ(g_Live2DCoreApi.CoreModule != nullptr, row.variant != nullptr);
        EXPECT_EQ(IsLoaded(BesideProgram()), row.variant != nullptr);
        int resolved = 0;
        for (void* entry : g_Live2DCoreApi.Entries) resolved += entry != nullptr;
        // The number of entries found is fixed only for a bind that worked; after a failure the
        // test makes no demand on how many were filled.
        if (row.result == 0) {
            EXPECT_EQ(resolved, kLive2DCoreEntryCount);
        }
        // Unbinding answers 0 in every row, also where the bind loaded nothing, so callers need
        // not remember how the bind went.
        EXPECT_EQ(UnbindLive2DCore(), 0);
        EXPECT_EQ(g_Live2DCoreApi.CoreModule, nullptr);
        EXPECT_FALSE(IsLoaded(BesideProgram()));
        // The pointers lead into the library's code and would dangle once it is unloaded, so the
        // whole table has to be null again.
        for (void* entry : g_Live2DCoreApi.Entries) EXPECT_EQ(entry, nullptr);
    }
}

TEST(Live2DCoreBinding, TheSecondLookupNamesAreOnlyTriedForTheKeyEntries) {
    ScratchLog log;
    CoreLibraryBeside beside(L"decorated_keys");
    ASSERT_EQ(BindLive2DCore(), 0);
    HMODULE module = static_cast<HMODULE>(g_Live2DCoreApi.CoreModule);
    EXPECT_EQ(GetProcAddress(module, "csmGetParameterKeyCounts"), nullptr);
    EXPECT_EQ(g_Live2DCoreApi.Entries[18], reinterpret_cast<void*>(GetProcAddress(module, "_csmGetParameterKeyCounts@4")));
    EXPECT_EQ(g_Live2DCoreApi.Entries[19], reinterpret_cast<void*>(GetProcAddress(module, "_csmGetParameterKeyValues@4")));
}

TEST(Live2DCoreBinding, BindingTwiceLoadsOnceAndRebindingResolvesAgain) {
    ScratchLog log;
    CoreLibraryBeside beside(L"complete");
    EXPECT_EQ(UnbindLive2DCore(), 0);   // unbound: nothing to free
    ASSERT_EQ(BindLive2DCore(), 0);
    void* module = g_Live2DCoreApi.CoreModule;
    EXPECT_EQ(BindLive2DCore(), 0);
    // The same handle alone would not show a second load, since Windows gives one handle for a
    // library however often it is loaded. The single log line and the single free below settle
    // that.
    EXPECT_EQ(g_Live2DCoreApi.CoreModule, module);
    EXPECT_EQ(Live2DLines(log).size(), 1u);
    // One load only: a single free unloads the library.
    UnbindLive2DCore();
    EXPECT_FALSE(IsLoaded(BesideProgram()));
    ASSERT_EQ(BindLive2DCore(), 0);
    for (void* entry : g_Live2DCoreApi.Entries) EXPECT_NE(entry, nullptr);
    EXPECT_EQ(Live2DLines(log), (std::vector<std::string>{kLoadedLine, kLoadedLine}));
}

TEST(Live2DCoreBinding, ANamedPathIsLoadedAndItsFailureIsLogged) {
    ScratchLog log;
    CoreLibraryBeside none(nullptr);
    // The path is set after the CoreLibraryBeside object is made, because its constructor puts the
    // default path back. A library missing at a named path is logged as a failure, whereas one
    // missing under the default name is passed over in silence.
    ASSERT_EQ(SetLive2DCoreDllPath((ProgramFolder() + L"no such folder\\Live2DCubismCore.dll").c_str()), 0);
    EXPECT_EQ(BindLive2DCore(), -1);
    EXPECT_EQ(Live2DLines(log), std::vector<std::string>{kLoadFailedLine});

    // No unbind is needed after the failed load: nothing was loaded, so the next bind starts
    // afresh with the new path.
    ASSERT_EQ(SetLive2DCoreDllPath(StandInPath(L"no_version").c_str()), 0);
    EXPECT_EQ(BindLive2DCore(), -1);
    EXPECT_TRUE(IsLoaded(StandInPath(L"no_version")));
    // The failed bind above still holds the no_version library. It has to go first, as a bind with
    // a module already in place keeps that module and would not look at the new path.
    UnbindLive2DCore();
    // A relative name is looked for in the program folder only.
    ASSERT_EQ(SetLive2DCoreDllPath(L"live2d_core\\complete\\Live2DCubismCore.dll"), 0);
    EXPECT_EQ(BindLive2DCore(), 0);
    EXPECT_TRUE(IsLoaded(StandInPath(L"complete")));
}

TEST(Live2DCoreBinding, TheDefaultNameIsNotTakenFromTheSearchPath) {
    // The current folder is on the search path; the program folder holds no
    // library.
    ScratchLog log;
    CoreLibraryBeside none(nullptr);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring inCurrent = std::wstring(current) + L"\\Live2DCubismCore.dll";
    // The current folder has to be another one than the program folder here, or this copy would
    // itself be the library beside the program. The complete variant is used so that a bind that
    // did find it would succeed and show up in the result.
    ASSERT_TRUE(CopyFileW(StandInPath(L"complete").c_str(), inCurrent.c_str(), FALSE));
    EXPECT_EQ(BindLive2DCore(), -1);
    EXPECT_EQ(g_Live2DCoreApi.CoreModule, nullptr);
    EXPECT_TRUE(Live2DLines(log).empty());
    DeleteFileW(inCurrent.c_str());
}

// The module's whole state is released: nothing registered, made or open.
void ExpectStopped() {
    const Live2DModuleState& m = g_Live2DModule;
    EXPECT_EQ(m.ModuleStarted, 0);
    EXPECT_EQ(m.IdPoolPtr, nullptr);
    EXPECT_EQ(m.ShaderArchiveImage, nullptr);
    EXPECT_EQ(m.ShaderArchive.image, nullptr);
    EXPECT_EQ(StaticJsonTrue, nullptr);
    EXPECT_EQ(StaticJsonError, nullptr);
    EXPECT_EQ(StaticJsonKeys, nullptr);
    EXPECT_EQ(g_Live2DCoreApi.CoreModule, nullptr);
    // The call serves as a probe: it answers 0 while the handle type is registered and -1 when it
    // is not. On a running module it would delete the models, so this helper belongs after a
    // failed start or a shut-down.
    EXPECT_EQ(DeleteAllLive2DModels(), -1) << "handle type 20 is still registered";
}

// Each row breaks one condition and keeps the others good, so the failure has one cause. The row
// without a graphics interface still logs the loaded line: the library is bound before the start
// gives up, and the start itself must then unload it.
TEST(Live2DModule, AFailedStartLeavesNothingBehind) {
    struct Row {
        const char* name;
        const wchar_t* variant;
        int api;
        std::vector<std::string> lines;
    } rows[] = {
        {"no core library: silent", nullptr, 2, {}},
        {"no graphics interface", L"complete", 0, {kLoadedLine}},
        {"an entry missing", L"no_version", 1, {kLoadedLine, MissingLine("_csmGetVersion@0", 5)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchLog log;
        CoreLibraryBeside beside(row.variant);
        GraphicsApiAs api(row.api);
        // Counted once the guards are set up, so that the difference at the end comes from the
        // start alone.
        int blocks = GetTrackedAllocCount();
        EXPECT_EQ(Live2DModel_StartUp(), -1);
        EXPECT_EQ(Live2DLines(log), row.lines);
        ExpectStopped();
        EXPECT_FALSE(IsLoaded(BesideProgram()));
        EXPECT_EQ(GetTrackedAllocCount(), blocks);
    }
}

TEST(Live2DModule, StartsWithEitherInterfaceAndShutsDownClean) {
    for (int apiType : {1, 2}) {
        SCOPED_TRACE(apiType);
        ScratchLog log;
        CoreLibraryBeside beside(L"complete");
        GraphicsApiAs api(apiType);
        int blocks = GetTrackedAllocCount();
        ASSERT_EQ(Live2DModel_StartUp(), 0);
        const Live2DModuleState& m = g_Live2DModule;
        EXPECT_EQ(m.ModuleStarted, 1);
        EXPECT_NE(m.IdPoolPtr, nullptr);
        EXPECT_NE(m.ShaderArchiveImage, nullptr);
        EXPECT_EQ(m.ShaderArchive.image, m.ShaderArchiveImage);
        EXPECT_NE(StaticJsonNull, nullptr);
        // Each interface has its own blob and its own flag: 1 takes the Direct3D 9 blob, 2 the
        // Direct3D 11 one. The flags outlast a shut-down, so this shows that the blob is decoded
        // by now, not that this very start did it.
        EXPECT_EQ(apiType == 1 ? Live2DShaderBlobD3D9Decoded : Live2DShaderBlobD3D11Decoded, 1);
        // With no model made yet, 0 means just that the handle type is registered.
        EXPECT_EQ(DeleteAllLive2DModels(), 0);

        // Started: a second start changes nothing.
        void* image = m.ShaderArchiveImage;
        EXPECT_EQ(Live2DModel_StartUp(), 0);
        EXPECT_EQ(m.ShaderArchiveImage, image);
        EXPECT_EQ(Live2DLines(log), std::vector<std::string>{kLoadedLine});

        EXPECT_EQ(Live2DModel_ShutDown(), 0);
        ExpectStopped();
        EXPECT_FALSE(IsLoaded(BesideProgram()));
        EXPECT_EQ(GetTrackedAllocCount(), blocks);
        EXPECT_EQ(Live2DModel_ShutDown(), 0);   // stopped: nothing changes
        ExpectStopped();
    }
}

// An entry that cannot be opened gives "<absent>", which differs from an empty file. The buffer is
// cut to the bytes really read, so a short read shows as a mismatch instead of a tail of zeros.
std::string ReadArchiveFile(ArchiveRecord& archive, const char* path) {
    ArchiveEntryStream stream{};
    if (OpenArchiveEntryStream(stream, archive, path, false) != 0) return "<absent>";
    std::string bytes(size_t(GetArchiveEntrySize(stream)), '\0');
    bytes.resize(ReadArchiveEntryStream(stream, bytes.data(), bytes.size()));
    CloseArchiveEntryStream(stream);
    return bytes;
}

// The blob is decoded in place, in a buffer that lives as long as the program, and its flag tells
// later starts to skip that step. The bytes are therefore noted after the first start and compared
// after the second, and the archive is read to show that unpacking works from the bytes already
// decoded.
TEST(Live2DModule, ARestartUnpacksTheDecodedBlobAgainWithoutDecodingItsText) {
    ScratchLog log;
    CoreLibraryBeside beside(L"complete");
    GraphicsApiAs api(2);
    int blocks = GetTrackedAllocCount();
    ASSERT_EQ(Live2DModel_StartUp(), 0);
    ASSERT_EQ(Live2DModel_ShutDown(), 0);
    // Decoding the text again would turn these bytes into others.
    std::string decoded(Live2DShaderBlobD3D11, Live2DShaderBlobD3D11Length);
    ASSERT_EQ(Live2DModel_StartUp(), 0);
    EXPECT_EQ(std::string(Live2DShaderBlobD3D11, Live2DShaderBlobD3D11Length), decoded);
    EXPECT_EQ(Live2DShaderBlobD3D11Decoded, 1);
    // The archive holds the Direct3D 11 programs.
    for (const auto& program : live2d_shaders::kD3D11Programs) {
        SCOPED_TRACE(program.path);
        EXPECT_EQ(ReadArchiveFile(g_Live2DModule.ShaderArchive, program.path), program.text);
    }
    EXPECT_EQ(Live2DLines(log), (std::vector<std::string>{kLoadedLine, kLoadedLine}));
    Live2DModel_ShutDown();
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

TEST(Live2DModule, TheDirect3D9BlobHoldsItsPrograms) {
    CoreLibraryBeside beside(L"complete");
    GraphicsApiAs api(1);
    ASSERT_EQ(Live2DModel_StartUp(), 0);
    for (const auto& program : live2d_shaders::kD3D9Programs) {
        SCOPED_TRACE(program.path);
        EXPECT_EQ(ReadArchiveFile(g_Live2DModule.ShaderArchive, program.path), program.text);
    }
    Live2DModel_ShutDown();
}

TEST(Live2DModule, ABlobThatIsNoPackedArchiveIsRefusedWithItsImageFreed) {
    int blocks = GetTrackedAllocCount();
    struct Row { const char* name; std::string text; } rows[] = {
        {"text shorter than its length header", "AAAA"},
        {"six-bit text of bytes that are no packed stream", "BAAAAAAAAAA"},
    };
    // The rows are not const because the loader gets a pointer to text it may change, as it
    // decodes in place. Each text is refused at a different stage, and after each one both image
    // pointers must be null.
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        int flag = 0;
        EXPECT_EQ(Live2DModel_LoadShaderArchive(&flag, row.text.data(), row.text.size()), -1);
        EXPECT_EQ(g_Live2DModule.ShaderArchiveImage, nullptr);
        EXPECT_EQ(g_Live2DModule.ShaderArchive.image, nullptr);
    }
    // Packed correctly, but the bytes are no archive.
    std::string text = "GAAAAAAAAAAAAAAAAA";
    EXPECT_EQ(Live2DModel_LoadShaderArchive(nullptr, text.data(), text.size()), -1);
    EXPECT_EQ(g_Live2DModule.ShaderArchiveImage, nullptr);
    // Compared once at the end, so it covers all three refused texts, including an image that was
    // unpacked before it proved to be no archive.
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

int g_modelObjectsDeleted = 0;
class CountingModelObject : public Live2DModelObject {
public:
    // Runs through a Live2DModelObject pointer when the handle is deleted, so the count also shows
    // that the derived destructor is reached.
    ~CountingModelObject() override { ++g_modelObjectsDeleted; }
};

TEST(Live2DModule, ModelHandlesStartWithTheirDefaultsAndOwnTheirModelObject) {
    CoreLibraryBeside beside(L"complete");
    GraphicsApiAs api(2);
    int blocks = GetTrackedAllocCount();
    EXPECT_EQ(DeleteAllLive2DModels(), -1);   // before the start: not registered
    ASSERT_EQ(Live2DModel_StartUp(), 0);
    // Two handles are made so that deletion is seen both with and without a model object.
    int withObject = CreateHandle(kHandleTypeLive2DModel, 0, -1);
    int without = CreateHandle(kHandleTypeLive2DModel, 0, -1);
    ASSERT_GE(withObject, 0);
    ASSERT_GE(without, 0);
    for (int handle : {withObject, without}) {
        auto* record = reinterpret_cast<Live2DModelHandleRecord*>(GetHandleObject(handle));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->AuxValueA, 0u);
        EXPECT_EQ(record->AuxValueB, 0u);
        EXPECT_EQ(record->AuxFactorA, 1.0f);
        EXPECT_EQ(record->AuxFactorB, 1.0f);
        EXPECT_EQ(record->AuxValueC, 0u);
        EXPECT_EQ(record->AuxValueD, -1);
        EXPECT_EQ(record->ModelObject, nullptr);
    }
    auto* record = reinterpret_cast<Live2DModelHandleRecord*>(GetHandleObject(withObject));
    // Built in a block from Live2DSupportAlloc, which the tracked count includes. The last check
    // thus proves that deleting the handle gives the memory back as well as running the
    // destructor. The record owns the object from here on, so the test must not delete it.
    record->ModelObject = new (Live2DSupportAlloc(sizeof(CountingModelObject))) CountingModelObject;
    g_modelObjectsDeleted = 0;

    EXPECT_EQ(DeleteHandle(without, 0, 0), 0);   // no model object: nothing else goes
    EXPECT_EQ(g_modelObjectsDeleted, 0);
    EXPECT_EQ(DeleteAllLive2DModels(), 0);       // as graphics shut-down does
    EXPECT_EQ(g_modelObjectsDeleted, 1);
    // The old handle value no longer finds an object. The record pointer taken above dangles from
    // here on and must not be used.
    EXPECT_EQ(GetHandleObject(withObject), nullptr);
    EXPECT_EQ(Live2DModel_ShutDown(), 0);
    EXPECT_EQ(DeleteAllLive2DModels(), -1);
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// No drawing takes place, so the test makes by hand what the module would own after it. That adds
// three blocks: the render state, its array of stored states and the draw object. The array is a
// block of its own, so freeing the render state alone would leave the count one too high.
TEST(Live2DModule, ShutDownReleasesTheDrawingSideObjects) {
    CoreLibraryBeside beside(L"complete");
    GraphicsApiAs api(1);
    int blocks = GetTrackedAllocCount();
    ASSERT_EQ(Live2DModel_StartUp(), 0);
    Live2DModuleState& m = g_Live2DModule;
    m.RenderState = new (Live2DSupportAlloc(sizeof(D_CubismRenderState_DuZiz))) D_CubismRenderState_DuZiz;
    m.RenderState->StoredStates.Items = static_cast<D_CubismRenderState_DuZiz::Stored*>(
        TrackedAlloc(4 * sizeof(D_CubismRenderState_DuZiz::Stored), "test", 1));
    // Capacity and count differ on purpose: the array is one block for four elements with two in
    // use, and it has to go back whole.
    m.RenderState->StoredStates.ItemCapacity = 4;
    m.RenderState->StoredStates.ItemCount = 2;
    m.DrawObject = new (Live2DSupportAlloc(sizeof(Live2DDrawObject))) Live2DDrawObject;
    EXPECT_EQ(Live2DModel_ShutDown(), 0);
    EXPECT_EQ(m.RenderState, nullptr);
    EXPECT_EQ(m.DrawObject, nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// No real window: another program's window of the library's class cannot
// get in the way of the start.
int NoWindowStart() {
    g_WindowState.window = nullptr;
    return 0;
}
int NoWindowEnd() { return 0; }

// Runs the Live2D module as part of the whole library. A missing core library must not stop the
// library: the start answers 0 in both rows, and only ModuleStarted tells them apart.
TEST(Live2DModule, TheLibraryStartsAndEndsWithOrWithoutTheCoreLibrary) {
    struct Row { const char* name; const wchar_t* variant; int started; std::vector<std::string> lines; } rows[] = {
        {"without the library", nullptr, 0, {}},
        {"with the complete library", L"complete", 1, {kLoadedLine}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchLog log;
        CoreLibraryBeside beside(row.variant);
        GraphicsApiAs api(2);
        LibraryModulesOverride restore;
        // The full set of modules goes in first and the two window functions are replaced
        // afterwards; the other way round the assignment would wipe them out.
        LibraryModules = AssembledLibraryModules();
        LibraryModules.StartMainWindow = &NoWindowStart;
        LibraryModules.EndMainWindow = &NoWindowEnd;
        ASSERT_EQ(LockedInitializeLibrary(), 0);
        EXPECT_EQ(g_Live2DModule.ModuleStarted, row.started);
        EXPECT_EQ(LockedTerminateLibrary(), 0);
        EXPECT_EQ(g_Live2DModule.ModuleStarted, 0);
        EXPECT_EQ(Live2DLines(log), row.lines);
        // The shut-down dump lists no block of the Live2D module or its
        // support code.
        std::string text = test_support::ReadWholeFile(log.path());
        size_t dump = text.find("Alloc memory dump");
        ASSERT_NE(dump, std::string::npos) << text;
        // The search begins at the dump's heading, so an earlier mention in the log does not
        // count. The three pieces are parts of the names blocks are listed under; a heap text of
        // D_csmString, for one, carries a name ending in "Vudede4".
        EXPECT_EQ(text.find("DaVeze2ZUverur4", dump), std::string::npos) << text.substr(dump);
        EXPECT_EQ(text.find("Verur4", dump), std::string::npos) << text.substr(dump);
        EXPECT_EQ(text.find("Vudede4", dump), std::string::npos) << text.substr(dump);
    }
}

} // namespace
