#include "engine/shell/debug_window.h"
#include "core/window.h"
#include "data/text_encoding.h"
#include "data/text_file_writer.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include <windows.h>
#include <shellapi.h>
#include <algorithm>
#include <cstdint>
#include <vector>

void* DebugWindowHandle = nullptr;
int DebugWindowOpen = 0;
int DebugWindowRefreshPending = 0;

namespace {

constexpr int kLogField = 1001, kKeyLabel = 1003, kSaveButton = 1005;
constexpr int kMinWidth = 100, kMinHeight = 150;
constexpr wchar_t kLogFileName[] = L"DebugLog.txt";

HWND g_mainWindow = nullptr;
int g_widthMargin = 0, g_heightMargin = 0;
bool g_adoptingStoredSize = false;

// The dialog template, built in memory: an extended dialog with the log
// field, the F3 label and the save button, in dialog units.
class TemplateWriter {
public:
    void Word(uint16_t v) { bytes_.push_back(uint8_t(v)), bytes_.push_back(uint8_t(v >> 8)); }
    void Dword(uint32_t v) { Word(uint16_t(v)), Word(uint16_t(v >> 16)); }
    void Text(const wchar_t* s) {
        for (; *s; ++s) Word(uint16_t(*s));
        Word(0);
    }
    void AlignDword() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    void Item(uint32_t exStyle, uint32_t style, short x, short y, short cx, short cy, uint32_t id, uint16_t atom,
              const wchar_t* text) {
        AlignDword();
        Dword(0);
        Dword(exStyle);
        Dword(style);
        Word(uint16_t(x)), Word(uint16_t(y)), Word(uint16_t(cx)), Word(uint16_t(cy));
        Dword(id);
        Word(0xFFFF), Word(atom);
        Text(text);
        Word(0);
    }
    const void* Data() {
        AlignDword();
        return bytes_.data();
    }

private:
    std::vector<uint8_t> bytes_;
};


const void* DialogTemplate() {
    static TemplateWriter w;
    static const void* data = nullptr;
    if (data) return data;
    w.Word(1);
    w.Word(0xFFFF);
    w.Dword(0);
    w.Dword(0);
    w.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | DS_SETFONT);
    w.Word(3);
    w.Word(0), w.Word(0), w.Word(132), w.Word(295);
    w.Word(0);   // no menu
    w.Word(0);   // the dialog class
    w.Text(L"デバッグウィンドウ");
    w.Word(9);
    w.Word(FW_NORMAL);
    w.Word(uint16_t(SHIFTJIS_CHARSET << 8));   // italic 0, then the character set
    w.Text(L"MS UI Gothic");
    w.Item(WS_EX_STATICEDGE | WS_EX_TRANSPARENT,
           WS_VISIBLE | WS_CHILD | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
               ES_AUTOHSCROLL,
           0, 0, 132, 270, kLogField, 0x0081, L"");
    w.Item(0, WS_VISIBLE | WS_CHILD | WS_GROUP | SS_SUNKEN, 0, 273, 94, 17, kKeyLabel, 0x0082,
           L" F3:デバッグウィンドウ切換");
    w.Item(0, WS_VISIBLE | WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 94, 274, 37, 18, kSaveButton, 0x0080, L"ログ保存");
    data = w.Data();
    return data;
}

void LayOut(HWND dialog, int w, int h) {
    GameIniSettings& ini = g_GameIni;
    if (g_adoptingStoredSize) {
        if (w < ini.DebugWindow_Width) g_widthMargin = ini.DebugWindow_Width - w;
        if (h < ini.DebugWindow_Height) g_heightMargin = ini.DebugWindow_Height - h;
        g_adoptingStoredSize = false;
    }
    MoveWindow(GetDlgItem(dialog, kLogField), 0, 0, w, h - 45, TRUE);
    HWND label = GetDlgItem(dialog, kKeyLabel);
    MoveWindow(label, 0, h - 40, w - 70, 36, TRUE);
    InvalidateRect(label, nullptr, TRUE);
    MoveWindow(GetDlgItem(dialog, kSaveButton), w - 65, h - 40, 55, 32, TRUE);
    ini.DebugWindow_Width = g_widthMargin + w;
    ini.DebugWindow_Height = g_heightMargin + h;
}

INT_PTR CALLBACK DebugWindowProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    const GameIniSettings& ini = g_GameIni;
    switch (message) {
    case WM_SHOWWINDOW:
        if (wparam && ini.DebugWindow_Width > 0 && ini.DebugWindow_Height > 0) {
            g_adoptingStoredSize = true;
            SetWindowPos(dialog, nullptr, 0, 0, ini.DebugWindow_Width, ini.DebugWindow_Height,
                         SWP_NOMOVE | SWP_NOZORDER);
        }
        break;
    case WM_SIZE:
        // A minimised window reports no client area; its size is the one
        // it comes back at, and stays the one stored.
        if (wparam != SIZE_MINIMIZED) LayOut(dialog, LOWORD(lparam), HIWORD(lparam));
        break;
    case WM_CLOSE:
        // The close button of a modeless dialog only asks for a cancel,
        // which nothing here takes: the window closes as F3 closes it.
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        // The window is already on its way out: only the flag, the handle
        // and the library's registration go.
        if (DebugWindowHandle == dialog) {
            DebugWindowHandle = nullptr;
            DuZiz::RegisterDialogWindow(nullptr);
        }
        DestroyDebugWindow();
        break;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = kMinWidth;
        info->ptMinTrackSize.y = kMinHeight;
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == kSaveButton) {
            const int background = DuZiz::GetRunInBackgroundFlag();
            DuZiz::SetRunInBackground(1);
            SaveDebugLog();
            DuZiz::SetRunInBackground(background);
            SetFocus(dialog);
            if (g_mainWindow) SetFocus(g_mainWindow);
        }
        break;
    default:
        break;
    }
    return FALSE;
}

void OpenWithShell(const std::wstring& path) {
    ShellExecuteW(g_mainWindow, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The right edge of the monitor start-up found under the mouse cursor; a
// display chosen in Game.ini leaves none, and the monitor that holds the
// game window stands in, so the window never opens off the screen.
int MonitorRightEdge() {
    if (MonitorRect[2] > MonitorRect[0]) return MonitorRect[2];
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(g_mainWindow, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor.right;
    return MonitorRect[2];
}

} // namespace

const DebugLogOpener kDefaultDebugLogOpener = OpenWithShell;
DebugLogOpener g_DebugLogOpener = OpenWithShell;

void CreateDebugWindow(void* instance) {
    g_mainWindow = static_cast<HWND>(DuZiz::QueryMainWindow());
    HWND dialog = CreateDialogIndirectParamW(static_cast<HINSTANCE>(instance),
                                             static_cast<LPCDLGTEMPLATEW>(DialogTemplate()), g_mainWindow,
                                             DebugWindowProc, 0);
    DebugWindowHandle = dialog;
    if (dialog) {
        DuZiz::RegisterDialogWindow(dialog);
        if (g_mainWindow) {
            RECT r;
            GetWindowRect(g_mainWindow, &r);
            const int x = std::min<int>(r.right + 2, MonitorRightEdge() - 200);
            SetWindowPos(dialog, nullptr, x, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        // Showing applies a stored size (and lays the controls out for it);
        // without one the controls take the template's client size, which
        // becomes the stored size.
        const GameIniSettings& ini = g_GameIni;
        const bool stored = ini.DebugWindow_Width > 0 && ini.DebugWindow_Height > 0;
        ShowWindow(dialog, SW_SHOW);
        if (!stored) {
            RECT client;
            GetClientRect(dialog, &client);
            LayOut(dialog, client.right, client.bottom);
        }
        if (g_mainWindow) SetFocus(g_mainWindow);
    }
    DebugLogText.clear();
    DebugWindowRefreshPending = 1;
    DebugWindowOpen = 1;
}

void DestroyDebugWindow() {
    DebugWindowOpen = 0;
    HWND dialog = static_cast<HWND>(DebugWindowHandle);
    DebugWindowHandle = nullptr;
    if (!dialog) return;
    // The library would otherwise go on passing messages to a dead handle,
    // or to whatever window the system later gives that handle.
    DuZiz::RegisterDialogWindow(nullptr);
    DestroyWindow(dialog);
}

std::wstring DebugWindowShownText() {
    const size_t n = DebugLogText.size();
    if (n <= kDebugWindowShownUnits) return DebugLogText;
    // A cut after the first half of a pair would start the field with the
    // second half alone: the pair is left out whole.
    size_t from = n - kDebugWindowShownUnits;
    const wchar_t first = DebugLogText[from];
    if (first >= 0xDC00 && first <= 0xDFFF && DebugLogText[from - 1] >= 0xD800 && DebugLogText[from - 1] <= 0xDBFF)
        ++from;
    return DebugLogText.substr(from);
}

void RefreshDebugWindow() {
    HWND dialog = static_cast<HWND>(DebugWindowHandle);
    if (dialog && DebugWindowOpen == 1) {
        HWND field = GetDlgItem(dialog, kLogField);
        const int p = GetScrollPos(field, SB_HORZ);
        SendMessageW(field, WM_SETREDRAW, FALSE, 0);
        SetWindowTextW(field, DebugWindowShownText().c_str());
        SendMessageW(field, EM_LINESCROLL, WPARAM(p / 6), 65535);
        SendMessageW(field, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(field, nullptr, TRUE);
    }
    DebugWindowRefreshPending = 0;
}

void SaveDebugLog() {
    const std::wstring text = ReplaceAllW(DebugLogText, L"\r\n", L"\n");
    WriteTextFile(WideToUtf8(text), WideToUtf8(kLogFileName));
    g_DebugLogOpener(kLogFileName);
    ReportError(true, LocalizeText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

void AppendDebugText(const std::string& text) {
    if (DebugWindowOpen != 1) return;
    DebugLogText += Utf8ToWide(text) + L"\r\n";
    DebugWindowRefreshPending = 1;
}

void ClearDebugText() {
    if (DebugWindowOpen != 1) return;
    DebugLogText.clear();
    DebugWindowRefreshPending = 1;
}
