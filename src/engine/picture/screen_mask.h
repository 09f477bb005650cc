// The engine's record of the mask screen: the mask images loaded by name
// and every fill and image draw since the last fill, so that the mask
// screen can be rebuilt after a device restore or a screen-mode switch.
// Mask names are relative to the data folder ("<<" names to the player's
// save folder); a name that is absolute or climbs out of its folder is
// refused and reported like a missing file. Every fill empties the
// operation list, so it holds one fill and the image draws since.
// The mask functions go through one table (ScreenMaskCalls) that tests
// replace. Main thread only.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ScreenMaskCalls {
    void (*setup)();
    void (*teardown)();
    void (*deleteAll)();
    int (*load)(const std::string& path);               // -1 on failure
    void (*size)(int mask, int* width, int* height);
    void (*draw)(int x, int y, int mask, int mode);
    void (*fill)(int value);
    void (*enable)(int flag);
    void (*remove)(int mask);
};
extern ScreenMaskCalls g_ScreenMaskCalls;
const ScreenMaskCalls& DefaultScreenMaskCalls();

struct ScreenMask {
    struct Operation {
        int x, y, mode;   // a fill: {-9999, -1, value}
        bool operator==(const Operation&) const = default;
    };
    int MaskState = 0;
    std::map<std::string, int> MaskImages;
    std::vector<Operation> MaskOperations;
    std::vector<std::string> MaskOperationNames;
    int MaskRecording = 1;

    void RecordOperation(int op, int a, int b, int c, const std::string& name);
    void Clear();
    void DrawMaskImage(int x, int y, int mode, int centred, const std::string& name);
    void Fill(int value);
    void SetEnabled(int mode);
    void Rebuild();
    // The title step: the mask images are released, and a mask screen
    // that exists is filled with 0.
    void ClearForTitle();

private:
    void CreateOnDemand();
    int LoadByName(const std::string& name);
};

extern ScreenMask g_ScreenMask;
