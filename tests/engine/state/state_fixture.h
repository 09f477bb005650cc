// A clean game state for each test: fresh global records, small
// databases, a fake world behind the state's links (map events, party,
// scroll, sound, input, clipboard), a recorder for everything drawn and
// every error report. Everything is restored when the fixture ends.
#pragma once
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "engine/state/system_variables.h"
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace state_test {

// Setters write the same public fields the getters return, so a test can place a character by
// assigning fields and then read back what the engine did to it.
struct FakeCharacter : VariableCharacter {
    int hx = 0, hy = 0, height = 0, dir = 2, px = 0, py = 0;
    // Element 0 is the shadow value. It starts present and zero; a test may empty the list, and
    // Shadow() then reads 0.
    std::vector<uint8_t> options{0};
    bool eight = false;
    std::string graphic;
    int HalfX() const override { return hx; }
    void SetHalfX(int v) override { hx = v; }
    int HalfY() const override { return hy; }
    void SetHalfY(int v) override { hy = v; }
    int HeightOffset() const override { return height; }
    void SetHeightOffset(int v) override { height = v; }
    int Shadow() const override { return options.empty() ? 0 : options[0]; }
    // On an emptied list the value is appended, so it still lands in element 0; otherwise element
    // 0 is overwritten and the later elements stay as they are.
    void SetShadow(uint8_t v) override {
        if (options.empty()) options.push_back(v);
        else options[0] = v;
    }
    int Direction() const override { return dir; }
    void SetDirection(int v) override { dir = v; }
    bool HasEightDirections() const override { return eight; }
    int PixelOffsetX() const override { return px; }
    int PixelOffsetY() const override { return py; }
    // Shifts add up: from 0,0 a shift of (3,0) followed by (-1,2) leaves px 2 and py 2.
    void ShiftByPixels(int dx, int dy) override { px += dx, py += dy; }
    std::string GraphicName() const override { return graphic; }
    void SetGraphic(const std::string& name) override { graphic = name; }
};

// Filled by the error routine that StateTest installs, which passes its three strings in this
// order and drops its leading bool.
struct Report {
    std::string message, location, detail;
};

struct DrawCall {
    std::string what;
    std::vector<int> args;
    // Compares the name and then the arguments with their count and order, so a test can compare a
    // whole list of expected calls with World::draws.
    bool operator==(const DrawCall&) const = default;
};
// GoogleTest prints a value through this operator when a comparison fails, for example as
// draw(0,0,100).
inline std::ostream& operator<<(std::ostream& o, const DrawCall& d) {
    o << d.what << "(";
    // The comma goes before each argument but the first, so a call without arguments prints as
    // load().
    for (size_t i = 0; i < d.args.size(); ++i) o << (i ? "," : "") << d.args[i];
    return o << ")";
}

// The fakes read their answers from these fields and append what they are told to the lists, in
// call order. A test changes a field to change the answer.
struct World {
    int mapId = 1;
    std::map<int, FakeCharacter> events;
    // FakeLinks hands out pointers into this vector, so growing it while the engine holds one
    // would leave that pointer dangling. Elements of the events map do not move when others are
    // added.
    std::vector<FakeCharacter> party = std::vector<FakeCharacter>(1);   // the player
    std::vector<int> refreshed;                                         // event ids, in order
    MapScrollView scroll;
    bool hasMap = false;
    std::vector<std::string> sound;                                     // sound-manager calls
    int tempo = 100, frequency = 100;
    int mouseX = 10, mouseY = 20, mouseWord = 0;
    std::vector<std::pair<int, int>> mouseMoves;
    std::vector<int> cursorCalls;
    std::vector<std::string> clips;
    std::string clipboard;
    std::vector<std::string> clipboardWrites;
    // askYesNo counts each question in asks and returns answer, whatever the text was.
    int asks = 0, answer = 1;
    int fontCacheResets = 0;
    std::vector<std::string> layerChanges;
    std::vector<std::pair<int, std::string>> fontNames;
    int aborts = 0;
    int downloadWords[6] = {0, 0, 0, 0, 0, 0};
    int seed = 0;
    std::vector<int> windowModes;
    bool testPlay = false, debugWindow = false, active = true, fullScreen = false;
    // Stands still until a test changes it, so elapsed time is exactly what the test sets.
    int now = 0;
    int64_t unixTime = 1700000000;   // 2023-11-14 22:13:20 UTC
    double scaleX = 1.0;
    // Drawing.
    std::vector<DrawCall> draws;
    // One counter serves the graph and soft image fakes alike: the first handle made in a test is
    // 100, the next 101, whichever call makes it.
    int nextHandle = 100;
    std::vector<Report> reports;
};

// The fakes capture nothing and reach the running test's World through this pointer. It is set
// only between SetUp and TearDown; a fake called outside that span would dereference null.
inline World* g_world = nullptr;

inline StateLinks FakeLinks() {
    // Links not assigned below keep what DefaultStateLinks gives them.
    StateLinks l = DefaultStateLinks();
    l.currentMapId = [] { return g_world->mapId; };
    l.mapEvent = [](int id) -> VariableCharacter* {
        // Uses find, because operator[] would create an event for each unknown id asked about and
        // the lookup would never give null.
        auto it = g_world->events.find(id);
        return it == g_world->events.end() ? nullptr : &it->second;
    };
    l.refreshEventPage = [](int id) { g_world->refreshed.push_back(id); };
    l.partyMember = [](int n) -> VariableCharacter* {
        // The negative test must come before the cast: -1 as size_t is a huge number, and the
        // index has to be known good before the element's address is taken.
        return n >= 0 && size_t(n) < g_world->party.size() ? &g_world->party[n] : nullptr;
    };
    l.mapScroll = [](MapScrollView* out) {
        // Without a map the caller's struct is left untouched, so only the return value tells it
        // whether the scroll was filled in.
        if (!g_world->hasMap) return false;
        *out = g_world->scroll;
        return true;
    };
    // Axis 0 writes scrollX and every other value writes scrollY. hasMap is not consulted, so the
    // write lands even while mapScroll reports no map.
    l.setMapScroll = [](int axis, int v) { (axis == 0 ? g_world->scroll.scrollX : g_world->scroll.scrollY) = v; };
    // Shares one list with applyMasterVolume, so the order between the two kinds of call can be
    // checked. Kind 0 at volume 80 is recorded as "jump 0 80".
    l.jumpVolume = [](int kind, int v) {
        g_world->sound.push_back("jump " + std::to_string(kind) + " " + std::to_string(v));
    };
    l.applyMasterVolume = [](int kind, int v) {
        g_world->sound.push_back("master " + std::to_string(kind) + " " + std::to_string(v));
    };
    l.bgmTempo = [] { return g_world->tempo; };
    l.setBgmTempo = [](int v) { g_world->tempo = v; };
    l.bgmFrequency = [] { return g_world->frequency; };
    l.setBgmFrequency = [](int v) { g_world->frequency = v; };
    l.mouseX = [] { return g_world->mouseX; };
    l.mouseY = [] { return g_world->mouseY; };
    l.mouseWord = [] { return g_world->mouseWord; };
    // Only records the move: mouseX and mouseY keep their values until the test changes them.
    l.setMousePosition = [](int x, int y) { g_world->mouseMoves.push_back({x, y}); };
    // The index is not checked and must lie in 0 to 5.
    l.downloadWord = [](int i) { return g_world->downloadWords[i]; };
    l.abortDownload = [] { ++g_world->aborts; };
    l.setEngineFontName = [](int slot, const std::string& n) { g_world->fontNames.push_back({slot, n}); };
    l.resetFontHandleCache = [] { ++g_world->fontCacheResets; };
    l.changePanoramaImage = [](void*) { g_world->layerChanges.push_back("panorama"); };
    l.changeFogImage = [](void*) { g_world->layerChanges.push_back("fog"); };
    l.testPlay = [] { return g_world->testPlay; };
    l.debugWindowOpen = [] { return g_world->debugWindow; };
    l.windowActive = [] { return g_world->active; };
    l.fullScreen = [] { return g_world->fullScreen; };
    l.windowMaximized = [] { return false; };
    l.setWindowMode = [](int mode, int) { g_world->windowModes.push_back(mode); };
    l.setWindowScaleFromSystemVariable = [](int, bool) {};
    l.windowScaleX = [] { return g_world->scaleX; };
    l.setMouseCursorVisible = [](int v) { g_world->cursorCalls.push_back(v); };
    l.clipCursor = [](bool on, int a, int b, int c, int d) {
        // Switching on records text such as "clip 0,0-640,480"; switching off records "free" and
        // ignores the coordinates.
        g_world->clips.push_back(on ? "clip " + std::to_string(a) + "," + std::to_string(b) + "-" +
                                          std::to_string(c) + "," + std::to_string(d)
                                    : "free");
    };
    l.clientOrigin = [](int* x, int* y) { *x = 100, *y = 50; return true; };
    l.clipboardText = [] { return g_world->clipboard; };
    // Records the text without changing what clipboardText returns, so a write followed by a read
    // still gives the old text.
    l.setClipboardText = [](const std::string& t) { g_world->clipboardWrites.push_back(t); return true; };
    l.askYesNo = [](const wchar_t*, const wchar_t*) { ++g_world->asks; return g_world->answer; };
    l.nowMs = [] { return g_world->now; };
    l.unixTimeNow = [] { return g_world->unixTime; };
    // Mode 2 stores v as the seed and mode 1 returns the stored seed; other modes, and mode 2
    // itself, return 7 whatever v is. So (2, 42) gives 7, and (1, 0) after it gives 42.
    l.random = [](int mode, int v) {
        if (mode == 2) g_world->seed = v;
        return mode == 1 ? g_world->seed : 7;
    };
    l.hardwareAccelerated = [] { return true; };
    return l;
}

inline void Draw(const char* what, std::vector<int> args) { g_world->draws.push_back({what, std::move(args)}); }

inline StateGraphics FakeGraphics() {
    StateGraphics g;
    g.setDrawBlend = [](int m, int p) { Draw("blend", {m, p}); };
    g.setDrawColorScale = [](int r, int gr, int b) { Draw("scale", {r, gr, b}); };
    g.drawFilledBox = [](int a, int b, int c, int d, int r, int gr, int bl) { Draw("box", {a, b, c, d, r, gr, bl}); };
    g.setDrawTarget = [](int t) { Draw("target", {t}); };
    // The handle is returned but not logged here; it shows up in later calls that use it, such as
    // draw(0,0,100).
    g.createRenderTarget = [](int w, int h) { Draw("renderTarget", {w, h}); return g_world->nextHandle++; };
    g.createEmptyGraph = [](int w, int h) { Draw("emptyGraph", {w, h}); return g_world->nextHandle++; };
    // The file name is ignored and nothing is opened, so loading succeeds for any name.
    g.loadTransitionGraph = [](const std::string&) { Draw("load", {}); return g_world->nextHandle++; };
    g.deleteGraph = [](int h) { Draw("delete", {h}); };
    g.filterHsb = [](int gr, int m, int h, int s, int b) { Draw("hsb", {gr, m, h, s, b}); };
    g.filterGauss = [](int gr, int w, int s) { Draw("gauss", {gr, w, s}); };
    g.drawGraph = [](int x, int y, int gr) { Draw("draw", {x, y, gr}); };
    g.drawGraphWipe = [](int gr, int b, int border) { Draw("wipe", {gr, b, border}); };
    g.copyScreenToGraph = [](int w, int h, int gr) { Draw("copyScreen", {w, h, gr}); };
    g.createSoftImage = [](int w, int h) { Draw("softImage", {w, h}); return g_world->nextHandle++; };
    g.captureScreenToSoftImage = [](int s) { Draw("capture", {s}); };
    g.graphFromSoftImage = [](int s) { Draw("graphFromSoft", {s}); return g_world->nextHandle++; };
    g.removeSoftImage = [](int s) { Draw("removeSoft", {s}); };
    g.softImageToGraph = [](int s, int gr) { Draw("softToGraph", {s, gr}); };
    return g;
}

// One type of `rows` rows with the given field codes and defaults.
inline void AddType(Game_DataBase& db, std::vector<int32_t> codes, int rows, std::vector<int32_t> defaults = {}) {
    DatabaseRowGroup g;
    g.fieldCodes = codes;
    g.rows.clear();
    DatabaseTypeDefinition d;
    // Each per-field list gets one entry per code, so a field number that is valid in fieldCodes
    // is valid in these lists too.
    d.fieldNames.assign(codes.size(), std::string());
    d.fieldTexts.assign(codes.size(), std::string());
    d.fieldTextLists.assign(codes.size(), {});
    d.fieldNumberLists.assign(codes.size(), {});
    // An empty list means zero for each field. A list that is given is taken as it is, so it needs
    // one value per code.
    d.fieldDefaults = defaults.empty() ? std::vector<int32_t>(codes.size(), 0) : defaults;
    d.dataNames.clear();
    // Group and definition are appended together, so one type number indexes both vectors.
    db.types.push_back(g);
    db.definitions.push_back(d);
    // Comes last because the type number, size minus one, exists only after the appends above.
    db.ResizeType(int32_t(db.types.size() - 1), rows);
}

// A derived fixture calls this SetUp before its own steps and this TearDown after them, as
// SaveManagerTest does, so its changes are undone while the fakes are still in place.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the fakes are installed, since they and the error routine below dereference
        // it.
        g_world = &world_;
        savedLinks_ = g_StateLinks;
        savedGraphics_ = g_StateGraphics;
        g_StateLinks = FakeLinks();
        g_StateGraphics = FakeGraphics();
        savedRoutine_ = SetStateErrorRoutine([](bool, std::string a, std::string b, std::string c) {
            g_world->reports.push_back({a, b, c});
        });
        savedLanguage_ = MessageLanguage;
        MessageLanguage = 0;
        // Copied before SetDataVersion, which writes into g_BasicGameData; the other way round,
        // TearDown would put the test's version back.
        savedGame_ = g_BasicGameData;
        SetDataVersion(330);
        // TearDown restores these by position, 0 to 4, so both lists must keep the same order.
        saved_ = {TileSize, ScreenScale, ScreenWidth, ScreenHeight, FrameInterval};
        TileSize = 32, ScreenScale = 1, ScreenWidth = 640, ScreenHeight = 480, FrameInterval = 1;
        savedIni_ = g_GameIni;
        savedCommon_ = CommonEventList;
        // Resizing keeps up to three entries that were already loaded and adds default ones if
        // there were fewer.
        CommonEventList.resize(3);
        savedDb_[0] = g_UserDataBase, savedDb_[1] = g_ChangeableDataBase, savedDb_[2] = g_SystemDataBase;
        g_UserDataBase = Game_DataBase(), g_UserDataBase.kind = 0;
        g_ChangeableDataBase = Game_DataBase(), g_ChangeableDataBase.kind = 1;
        g_SystemDataBase = Game_DataBase(), g_SystemDataBase.kind = 2;
        // These three are not saved: they start as new objects here and are replaced by new ones
        // again in TearDown.
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_VariableStore = Game_VariableStore();
        world_.draws.clear();
    }
    void TearDown() override {
        g_StateLinks = savedLinks_;
        g_StateGraphics = savedGraphics_;
        SetStateErrorRoutine(savedRoutine_);
        MessageLanguage = savedLanguage_;
        g_BasicGameData = savedGame_;
        TileSize = saved_[0], ScreenScale = saved_[1], ScreenWidth = saved_[2], ScreenHeight = saved_[3];
        FrameInterval = saved_[4];
        g_GameIni = savedIni_;
        CommonEventList = savedCommon_;
        g_UserDataBase = savedDb_[0], g_ChangeableDataBase = savedDb_[1], g_SystemDataBase = savedDb_[2];
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_VariableStore = Game_VariableStore();
        // SetUp does not empty this set, so entries left here would reach the next test.
        ValWatchSet.clear();
        // Cleared only after the links, graphics and error routine are back, when none of the
        // installed fakes can need it.
        g_world = nullptr;
    }
    static void SetDataVersion(int v) {
        // Grows a short list so that index 15 exists; a longer one keeps its length and its other
        // values.
        if (g_BasicGameData.shorts.size() < 23) g_BasicGameData.shorts.resize(23);
        g_BasicGameData.shorts[15] = int16_t(v);
    }
    // The messages of the reports so far, and forgets them.
    std::vector<std::string> TakeReports() {
        std::vector<std::string> m;
        for (auto& r : world_.reports) m.push_back(r.message);
        world_.reports.clear();
        return m;
    }
    // GoogleTest builds a new fixture object for each test, so these fields begin at their
    // defaults every time.
    World world_;

private:
    // Being private, these names do not get in the way of a derived fixture's own members, such as
    // the savedLinks_ in SaveManagerTest.
    StateLinks savedLinks_{};
    StateGraphics savedGraphics_{};
    StateErrorRoutine savedRoutine_ = nullptr;
    int savedLanguage_ = 1;
    BasicGameData savedGame_;
    std::vector<int> saved_;
    GameIniSettings savedIni_;
    std::vector<CommonEvent> savedCommon_;
    Game_DataBase savedDb_[3];
};

} // namespace state_test
