/*
 * Loads the Live2D Cubism Core library at run time and collects the addresses of its functions in
 * one shared record, g_Live2DCoreApi. A caller may first store a path there; binding turns it into
 * a full path, loads the library and looks up each name of the entry table, filling the pointer of
 * the same index. Unbinding frees the library and clears the pointers but keeps the path. A path
 * stored while the library is loaded therefore has no effect until it has been unbound and bound
 * again.
 */
#include "model/live2d_core_binding.h"
#include "core/log.h"
#include <windows.h>
#include <cwchar>
#include <string>

namespace DuZiz {

// Starts zeroed: a null CoreModule means not loaded, and an empty CoreDllPath selects the default
// file name.
Live2DCoreApi g_Live2DCoreApi = {};

// Row i fills Entries[i], so the order of the rows decides which pointer receives which function.
// The wide name and the tab count serve only the log line for a missing function.
const Live2DCoreEntryName kLive2DCoreEntries[kLive2DCoreEntryCount] = {
    {"csmGetVersion", nullptr, L"_csmGetVersion@0", 5},
    {"csmGetLatestMocVersion", nullptr, L"_csmGetLatestMocVersion@0", 3},
    {"csmGetMocVersion", nullptr, L"_csmGetMocVersion@8", 4},
    {"csmHasMocConsistency", nullptr, L"csmHasMocConsistency", 4},
    {"csmGetLogFunction", nullptr, L"_csmGetLogFunction@0", 4},
    {"csmSetLogFunction", nullptr, L"_csmSetLogFunction@4", 4},
    {"csmReviveMocInPlace", nullptr, L"_csmReviveMocInPlace@8", 4},
    {"csmGetSizeofModel", nullptr, L"_csmGetSizeofModel@4", 4},
    {"csmInitializeModelInPlace", nullptr, L"_csmInitializeModelInPlace@12", 2},
    {"csmUpdateModel", nullptr, L"_csmUpdateModel@4", 5},
    {"csmReadCanvasInfo", nullptr, L"_csmReadCanvasInfo@16", 4},
    {"csmGetParameterCount", nullptr, L"_csmGetParameterCount@4", 3},
    {"csmGetParameterIds", nullptr, L"_csmGetParameterIds@4", 4},
    {"csmGetParameterTypes", nullptr, L"csmGetParameterTypes", 4},
    {"csmGetParameterMinimumValues", nullptr, L"_csmGetParameterMinimumValues@4", 1},
    {"csmGetParameterMaximumValues", nullptr, L"_csmGetParameterMaximumValues@4", 1},
    {"csmGetParameterDefaultValues", nullptr, L"_csmGetParameterDefaultValues@4", 1},
    {"csmGetParameterValues", nullptr, L"_csmGetParameterValues@4", 3},
    {"csmGetParameterKeyCounts", "_csmGetParameterKeyCounts@4", L"csmGetParameterKeyCounts", 3},
    {"csmGetParameterKeyValues", "_csmGetParameterKeyValues@4", L"csmGetParameterKeyValues", 3},
    {"csmGetPartCount", nullptr, L"_csmGetPartCount@4", 5},
    {"csmGetPartIds", nullptr, L"_csmGetPartIds@4", 5},
    {"csmGetPartOpacities", nullptr, L"_csmGetPartOpacities@4", 4},
    {"csmGetPartParentPartIndices", nullptr, L"_csmGetPartParentPartIndices@4", 2},
    {"csmGetDrawableCount", nullptr, L"_csmGetDrawableCount@4", 4},
    {"csmGetDrawableIds", nullptr, L"_csmGetDrawableIds@4", 4},
    {"csmGetDrawableConstantFlags", nullptr, L"_csmGetDrawableConstantFlags@4", 2},
    {"csmGetDrawableDynamicFlags", nullptr, L"_csmGetDrawableDynamicFlags@4", 2},
    {"csmGetDrawableTextureIndices", nullptr, L"_csmGetDrawableTextureIndices@4", 1},
    {"csmGetDrawableDrawOrders", nullptr, L"_csmGetDrawableDrawOrders@4", 2},
    {"csmGetDrawableRenderOrders", nullptr, L"_csmGetDrawableRenderOrders@4", 2},
    {"csmGetDrawableOpacities", nullptr, L"_csmGetDrawableOpacities@4", 3},
    {"csmGetDrawableMaskCounts", nullptr, L"_csmGetDrawableMaskCounts@4", 2},
    {"csmGetDrawableMasks", nullptr, L"_csmGetDrawableMasks@4", 4},
    {"csmGetDrawableVertexCounts", nullptr, L"_csmGetDrawableVertexCounts@4", 2},
    {"csmGetDrawableVertexPositions", nullptr, L"_csmGetDrawableVertexPositions@4", 1},
    {"csmGetDrawableVertexUvs", nullptr, L"_csmGetDrawableVertexUvs@4", 3},
    {"csmGetDrawableIndexCounts", nullptr, L"_csmGetDrawableIndexCounts@4", 2},
    {"csmGetDrawableIndices", nullptr, L"_csmGetDrawableIndices@4", 3},
    {"csmGetDrawableMultiplyColors", nullptr, L"csmGetDrawableMultiplyColors", 3},
    {"csmGetDrawableScreenColors", nullptr, L"csmGetDrawableScreenColors", 3},
    {"csmGetDrawableParentPartIndices", nullptr, L"csmGetDrawableParentPartIndices", 3},
    {"csmResetDrawableDynamicFlags", nullptr, L"_csmResetDrawableDynamicFlags@4", 1},
};

namespace {

constexpr wchar_t kDefaultDllName[] = L"Live2DCubismCore.dll";

// The program's folder with its final separator; empty when the module
// path cannot be had whole.
std::wstring ProgramFolder() {
    wchar_t path[kLive2DCoreDllPathUnits];
    DWORD n = GetModuleFileNameW(nullptr, path, kLive2DCoreDllPathUnits);
    // A path too long for the buffer is cut and the buffer size returned, so a length equal to
    // that size counts as failure too.
    if (n == 0 || n >= DWORD(kLive2DCoreDllPathUnits)) return {};
    std::wstring folder(path, n);
    size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    folder.resize(cut + 1);
    return folder;
}

// The tests stop at the first mismatch, so a short string is not read past its terminator.
// "C:core.dll" and "\core.dll" do not count as full, since they still depend on the current folder
// or drive.
bool IsFullPath(const wchar_t* path) {
    bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                 path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool unc = (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || unc;
}

} // namespace

// Null or empty returns to the default name. A path that leaves no room for the terminator is
// refused with -1 and the earlier one stays.
int SetLive2DCoreDllPath(const wchar_t* path) {
    Live2DCoreApi& api = g_Live2DCoreApi;
    if (!path || !path[0]) {
        api.CoreDllPath[0] = 0;
        return 0;
    }
    if (std::wcslen(path) >= size_t(kLive2DCoreDllPathUnits)) return -1;
    std::wcscpy(api.CoreDllPath, path);
    return 0;
}

int BindLive2DCore() {
    Live2DCoreApi& api = g_Live2DCoreApi;
    // LoadLibraryW counts each load while unbinding frees once, so a loaded module must not be
    // loaded again.
    if (api.CoreModule) return 0;

    bool named = api.CoreDllPath[0] != 0;
    std::wstring path;
    if (named && IsFullPath(api.CoreDllPath)) {
        path = api.CoreDllPath;
    } else {
        std::wstring folder = ProgramFolder();
        if (!folder.empty()) path = folder + (named ? api.CoreDllPath : kDefaultDllName);
    }
    HMODULE module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    // Stored even when null, so a later call tries the load again.
    api.CoreModule = module;
    if (!module) {
        // A missing default library is reported only by the -1; the log line appears when a path
        // had been set.
        if (named) AddLogLine(L"Live2DCubismCore.dll の読み込みに失敗しました\n");
        return -1;
    }
    AddLogLine(L"Live2DCubismCore.dll の読み込みに成功しました\n");

    for (int i = 0; i < kLive2DCoreEntryCount; ++i)
        api.Entries[i] = reinterpret_cast<void*>(GetProcAddress(module, kLive2DCoreEntries[i].lookupName));
    // Only the key-count and key-value entries have a second name.
    for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
        const Live2DCoreEntryName& entry = kLive2DCoreEntries[i];
        // The second name is tried only where the first found nothing, so a plain export takes
        // precedence over a decorated one.
        if (!api.Entries[i] && entry.secondLookupName)
            api.Entries[i] = reinterpret_cast<void*>(GetProcAddress(module, entry.secondLookupName));
    }
    // Stops at the first function still missing, so the log names one even when several are
    // absent.
    for (int i = 0; i < kLive2DCoreEntryCount; ++i) {
        if (api.Entries[i]) continue;
        std::wstring line = L"Error : Live2D API ";
        line += kLive2DCoreEntries[i].messageName;
        line.append(size_t(kLive2DCoreEntries[i].tabs), L'\t');
        line += L"を取得できませんでした\n";
        AddLogLine(line.c_str());
        return -1;
    }
    return 0;
}

// May be called without a loaded library. The entries are cleared because their addresses point
// into the library's code, which may be gone after FreeLibrary.
int UnbindLive2DCore() {
    Live2DCoreApi& api = g_Live2DCoreApi;
    if (api.CoreModule) {
        FreeLibrary(static_cast<HMODULE>(api.CoreModule));
        api.CoreModule = nullptr;
    }
    for (void*& entry : api.Entries) entry = nullptr;
    return 0;
}

} // namespace DuZiz
