// The input method: attaching it to the main window while text input or
// the program wants it, the composition and its result from the IMM32
// messages, candidates from IMM32 or the text services' UI element sink,
// reconversion, the restore after re-activation, and the composition and
// candidate window drawn at the text cursor.
#include "font_input/input/text_input_state.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>
#include "core/clocks.h"
#include "core/library.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "core/win_wrappers.h"
#include "core/window.h"

namespace DuZiz {

// Allocator of the layout block in DrawImeString, held in a pointer so that it can be exchanged.
// The block is given back through TrackedFree, so a replacement has to return memory that
// TrackedFree accepts, or null, which DrawImeString logs and answers with -1.
void* (*g_ImeLayoutAlloc)(std::size_t size, const char* file, int line) = &TrackedAlloc;

namespace {

TextInputState& T() { return g_TextInput; }
HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }
constexpr const char* kSource = "DaZadudOzaduv";
constexpr int kWindows7 = 0x109;
constexpr DWORD kUiElementEnabledOnly = 0x4;   // TF_TMAE_UIELEMENTENABLEDONLY

// Identifiers handed to CoCreateInstance, QueryInterface and AdviseSink. Windows looks classes and
// interfaces up by these exact values, so one changed digit makes the lookup fail: during
// InitTextInput that means falling back to IMM32, later it means candidate lists are no longer
// recognised.
const GUID kClsidThreadManager = {0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
const GUID kIidThreadManagerEx = {0x3E90ADE3, 0x7594, 0x4CB0, {0xBB, 0x58, 0x69, 0x62, 0x8F, 0x5F, 0x45, 0x8C}};
const GUID kIidSource = {0x4EA48A35, 0x60AE, 0x446F, {0x8F, 0xD6, 0xE6, 0xA8, 0xD8, 0x24, 0x59, 0xF7}};
const GUID kIidUiElementMgr = {0xEA1EA135, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const GUID kIidUiElementSink = {0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const GUID kIidCandidateListElement = {0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The candidate-list UI element, declared here since the platform headers
// of this tool chain lack it.
struct D_ITfCandidateListUIElement : public ITfUIElement {
    // COM calls go by position in the virtual table, so the order and signatures must stay as the
    // platform defines them. The methods this code doesn't call still have to be declared, because
    // they hold the slots before and between GetCount, GetSelection and GetString.
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** manager) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* index, UINT size, UINT* pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* index, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

// Gives null when the IMM32 entry point or the main window is missing. Each context obtained here
// has to go back through Release, which accepts null, so callers can pass the result on unchecked.
HIMC Context() { return WinApi.ImmGetContext && MainWindow() ? WinApi.ImmGetContext(MainWindow()) : nullptr; }
void Release(HIMC context) {
    if (context) WinApi.ImmReleaseContext(MainWindow(), context);
}

// Reads a composition string of the context into a buffer of 1,025 units,
// at most 1,024 bytes.
void ReadCompositionString(HIMC context, DWORD which, wchar_t* out) {
    // Clearing first means that a null context or a missing entry point leaves an empty string and
    // not the text of an earlier call.
    std::memset(out, 0, kCompositionUnits * sizeof(wchar_t));
    if (!context || !WinApi.ImmGetCompositionStringW) return;
    LONG bytes = WinApi.ImmGetCompositionStringW(context, which, out, 1024);
    // IMM32 reports errors as negative values; they are treated as an empty string. The count is
    // in bytes, so half of it is the index of the terminator: 6 bytes put the zero at out[3].
    if (bytes < 0) bytes = 0;
    out[std::min<LONG>(bytes / 2, kCompositionUnits - 1)] = 0;
}

// A high surrogate is the first half of a UTF-16 pair. The layout and CountCompositionChars both
// use this test to treat a pair as one character, which keeps the cursor index and the character
// records in step.
bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// One character record of a laid-out composition (20 bytes).
struct ImeChar {
    int x, y;
    // Room for a surrogate pair and a terminating zero. The record is zeroed before it is filled,
    // so the text in it is terminated for one unit as well as for two.
    wchar_t units[3];
    uint16_t unitCount;
    uint16_t target;
    uint16_t width;
};
// One line record (12 bytes).
struct ImeLine {
    int width;
    int firstChar;
    int charCount;
};
static_assert(sizeof(ImeChar) == 20 && sizeof(ImeLine) == 12, "layout block records");
constexpr int kLayoutHeader = 16;

// Lays out the composition from (x0, y0); lines that end by a line feed
// or a wrap get a line record. Without arrays it only counts, which
// gives the size of the block to lay out into.
void LayoutComposition(int x0, int y0, int h, const int area[4], int units, int font, ImeChar* chars,
                       ImeLine* lines, int* charCount, int* lineCount) {
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    const TextInputState& t = T();
    // lineX remembers where the current line began, because the first line starts at x0 while the
    // following ones start at the left edge of the clip area. The width of a line is the pen
    // position minus lineX.
    int penX = x0, penY = y0, lineStart = 0, lineX = x0;
    int nChars = 0, nLines = 0;
    // Closes the current line and moves the pen to the next one. Its record has to be built before
    // lineStart and penX are overwritten. In the counting pass lines is null and just the counter
    // advances.
    auto endLine = [&](int nextX, int nextY) {
        if (lines) lines[nLines] = ImeLine{penX - lineX, lineStart, nChars - lineStart};
        ++nLines;
        lineStart = nChars;
        penX = lineX = nextX;
        penY = nextY;
    };
    for (int i = 0; i < units;) {
        // A pair is measured and stored as one character, so it can't be split by a wrap. A high
        // surrogate that is the last unit counts alone, which keeps the read of the second unit
        // inside the composition.
        int n = IsHighSurrogate(t.composition[i]) && i + 1 < units ? 2 : 1;
        // A line feed ends the line but gets no character record, so a composition of nothing but
        // line feeds yields a character count of 0.
        if (t.composition[i] == L'\n') {
            endLine(area[0], penY + h);
            i += n;
            continue;
        }
        int w = ops.wideWidth(t.composition + i, n, font);
        // Wraps before the character that would cross the right edge. With x0 = 100, a clip area
        // from 0 to 320 and characters 24 wide, nine characters reach 316; the tenth would end at
        // 340, so a line of width 216 with 9 characters is recorded and the tenth is placed at x =
        // 0, h lower.
        if (penX + w > area[2]) endLine(area[0], penY + h);
        if (chars) {
            ImeChar c = {};
            c.x = penX;
            c.y = penY;
            c.units[0] = t.composition[i];
            c.units[1] = n > 1 ? t.composition[i + 1] : 0;
            c.unitCount = uint16_t(n);
            // The attributes hold one byte per UTF-16 unit, and the value 1 marks text in the
            // clause being converted. Units beyond the reported attribute count are drawn as
            // ordinary text.
            c.target = i < t.attributeCount && t.attributes[i] == 1 ? 1 : 0;
            c.width = uint16_t(std::max(0, w));
            chars[nChars] = c;
        }
        ++nChars;
        penX += w;
        i += n;
    }
    *charCount = nChars;
    *lineCount = nLines;
}

} // namespace

// The text services' UI element sink: tells the framework to show none of
// its own windows and copies the candidate list it offers.
class ImeUiElementSink : public ITfUIElementSink {
public:
    virtual ~ImeUiElementSink() = default;
    // As COM requires, a successful query adds a reference that the caller releases, and a failed
    // one sets the output to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, kIidUiElementSink)) {
            *out = static_cast<ITfUIElementSink*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object, and references_ with it, may be
        // gone once delete has run.
        int left = --references_;
        if (left == 0) delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) override {
        // The framework draws nothing itself: the program draws the list.
        if (show) *show = FALSE;
        return WithCandidateList(id, [](D_ITfCandidateListUIElement* list) {
            // Counts the open candidate lists, so that EndUIElement drops the copy when the last
            // of them closes and not when the first does.
            ++T().openCandidateElements;
            CopyCandidateListFromTsf(list);
        });
    }
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) override {
        return WithCandidateList(id, [](D_ITfCandidateListUIElement* list) { CopyCandidateListFromTsf(list); });
    }
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) override {
        return WithCandidateList(id, [](D_ITfCandidateListUIElement*) {
            // An end without a counted begin would take the counter below zero and make later
            // lists seem closed too early, so it is set back to 0.
            if (--T().openCandidateElements <= 0) {
                T().openCandidateElements = 0;
                DiscardCandidateList();
            }
        });
    }

    // Runs `act` when the element is a candidate list; E_INVALIDARG when
    // there is no such element.
    template <class Act> static HRESULT WithCandidateList(DWORD id, Act act) {
        // The element and the candidate-list interface are two separate references, and both are
        // released here after `act` has run; `act` must not keep the pointer. An element of
        // another kind is skipped and still answered with S_OK.
        ITfUIElement* element = GetTsfUIElement(id);
        if (!element) return E_INVALIDARG;
        D_ITfCandidateListUIElement* list = nullptr;
        if (SUCCEEDED(element->QueryInterface(kIidCandidateListElement, reinterpret_cast<void**>(&list))) && list) {
            act(list);
            list->Release();
        }
        element->Release();
        return S_OK;
    }

    // Looks the element up through the thread manager. The caller owns the returned reference and
    // must release it. The result is null while no thread manager is held, which is the case
    // before a successful InitTextInput and after TermTextInput.
    static ITfUIElement* GetTsfUIElement(DWORD id) {
        ITfThreadMgrEx* manager = T().threadManager;
        if (!manager) return nullptr;
        ITfUIElementMgr* elements = nullptr;
        if (FAILED(manager->QueryInterface(kIidUiElementMgr, reinterpret_cast<void**>(&elements))) || !elements)
            return nullptr;
        ITfUIElement* element = nullptr;
        if (FAILED(elements->GetUIElement(id, &element))) element = nullptr;
        elements->Release();
        return element;
    }

    // Builds a block laid out like the CANDIDATELIST of IMM32, so DrawImeString reads both sources
    // the same way: total size at byte 0, count at 8, selection at 12, the text offsets from 24
    // on, then the zero-terminated texts. A first pass over the strings measures them and a second
    // one copies them.
    static void CopyCandidateListFromTsf(D_ITfCandidateListUIElement* list) {
        TextInputState& t = T();
        // The old copy goes first, so a failed allocation further down leaves no list at all and
        // not an outdated one.
        DiscardCandidateList();
        UINT selection = 0, count = 0;
        // If the selection or the count can't be read, the list is stored as empty: a block of 24
        // bytes with count 0, for which no window is drawn.
        if (FAILED(list->GetSelection(&selection)) || FAILED(list->GetCount(&count))) count = 0;
        // A list beyond this many candidates is cut; no input method offers
        // more than a few hundred.
        count = std::min<UINT>(count, 4096);
        // For the two candidates "ab" and "c" this is 24 + 8 = 32 bytes, and the loop adds 6 and 4
        // for the texts with their terminators, 42 in all. The copying pass then writes the
        // offsets 32 and 38.
        size_t size = 24 + size_t(count) * 4;
        for (UINT i = 0; i < count; ++i) {
            BSTR text = nullptr;
            size_t units = SUCCEEDED(list->GetString(i, &text)) && text ? std::wcslen(text) : 0;
            size += (units + 1) * 2;
            // GetString passes ownership of the BSTR to the caller, so it is freed in both passes.
            // Freeing after the length was taken, or after the copy, keeps the text valid while it
            // is in use.
            if (text) SysFreeString(text);
        }
        if (count == 0) size = 24;
        auto* block = static_cast<uint8_t*>(TrackedAllocZeroed(size, kSource, __LINE__));
        if (!block) {
            AddLogLineFormat(L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", int(size));
            return;
        }
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(block + at, &v, 4); };
        put32(0, uint32_t(size));
        put32(8, count);
        put32(12, count ? selection : 0);
        size_t at = 24 + size_t(count) * 4;
        for (UINT i = 0; i < count; ++i) {
            BSTR text = nullptr;
            const wchar_t* s = SUCCEEDED(list->GetString(i, &text)) && text ? text : L"";
            size_t units = std::wcslen(s);
            // The second reading may differ; never write past the block.
            if (at + (units + 1) * 2 > size) units = at + 2 <= size ? (size - at) / 2 - 1 : 0;
            put32(24 + size_t(i) * 4, uint32_t(at));
            // When the block is already full, the offset just written equals the block size.
            // DrawImeString takes an offset outside the block as an empty candidate, so nothing
            // needs to be stored for it.
            if (at + 2 <= size) {
                std::memcpy(block + at, s, units * 2);
                // The terminator is skipped and not written, since the block was allocated zeroed.
                at += (units + 1) * 2;
            }
            if (text) SysFreeString(text);
        }
        t.candidates = block;
        t.candidateBytes = int(size);
    }

private:
    // The object starts with the reference of its creator, held in the sink field of the text
    // input state. InitTextInput gives it up on failure and TermTextInput on shutdown.
    int references_ = 1;
};

// Releases the copied list from either source. It also runs when no list is held, so TrackedFree
// has to accept null. Pointer and size are reset together because the drawing code uses the size
// as the limit for its reads.
void DiscardCandidateList() {
    TextInputState& t = T();
    TrackedFree(t.candidates);
    t.candidates = nullptr;
    t.candidateBytes = 0;
}

// Resets the whole text input state, then tries to connect to the text services. If any step of
// that fails, the thread manager stays null, and this null is what lets ReadCandidatesFromImm take
// the candidates from IMM32 instead.
int InitTextInput() {
    TextInputState& t = T();
    AddLogLine(L"文字コードバッファの初期化を行います... ");
    // These three values describe what is attached to the window at present, so they must survive
    // the reset. Losing the saved context would leave UpdateImeEnableState with nothing to attach
    // again.
    const int programIme = t.programImeSwitch, associated = t.imeAssociated;
    const HIMC saved = t.savedContext;
    // Has to come before the reset, which would overwrite the only pointer to the block.
    DiscardCandidateList();
    std::memset(&t, 0, sizeof t);
    t.programImeSwitch = programIme;
    t.imeAssociated = associated;
    t.savedContext = saved;
    if (!t.imeAssociated && MainWindow() && WinApi.ImmAssociateContext) {
        // Detaches the input method until it is wanted. ImmAssociateContext returns the context
        // that was attached before; null means there was none, and then the value saved earlier is
        // kept.
        if (HIMC context = WinApi.ImmAssociateContext(MainWindow(), nullptr)) t.savedContext = context;
    }
    for (int slot = 0; slot < kTextInputColors; ++slot) ResetTextInputColor(slot);

    // On older systems, or without CoCreateInstance, this part is skipped and the candidates come
    // from IMM32.
    if (g_WindowState.osVersion >= kWindows7 && WinApi.CoCreateInstance) {
        void* object = nullptr;
        bool ok = SUCCEEDED(WinApi.CoCreateInstance(kClsidThreadManager, nullptr, CLSCTX_INPROC_SERVER,
                                                    kIidThreadManagerEx, &object)) && object;
        t.threadManager = static_cast<ITfThreadMgrEx*>(object);
        TfClientId client = 0;
        // The flag activates only those text services that can hand their user interface to the
        // program as UI elements, which is what the sink below depends on.
        ok = ok && SUCCEEDED(t.threadManager->ActivateEx(&client, kUiElementEnabledOnly));
        if (ok) {
            t.sink = new ImeUiElementSink;
            ITfSource* source = nullptr;
            ok = SUCCEEDED(t.threadManager->QueryInterface(kIidSource, reinterpret_cast<void**>(&source))) && source;
            if (ok) {
                ok = SUCCEEDED(source->AdviseSink(kIidUiElementSink, static_cast<ITfUIElementSink*>(t.sink),
                                                  &t.sinkCookie));
                source->Release();
            }
        }
        // Undoes a partial start. Both pointers must end up null, because other methods test
        // threadManager to choose the source of the candidates.
        if (!ok) {
            if (t.sink) t.sink->Release();
            t.sink = nullptr;
            if (t.threadManager) t.threadManager->Release();
            t.threadManager = nullptr;
        }
    }
    // -1 stands for no font chosen and no active input; the reset to zero would have named the
    // entry 0 instead.
    t.font = -1;
    t.active = -1;
    t.blinkEnabled = 0;
    t.blinkLastChange = 0;
    t.blinkInterval = 500;
    t.blinkVisible = 1;
    AddLogLine(L"完了しました\n");
    return 0;
}

// Undoes InitTextInput in reverse: the sink is unregistered while the manager is still active,
// then the manager is deactivated and released, and last the program's own reference to the sink
// is dropped. A second call finds no manager and returns early.
int TermTextInput() {
    TextInputState& t = T();
    DiscardCandidateList();
    if (!t.threadManager) return 0;
    if (t.sink) {
        ITfSource* source = nullptr;
        if (SUCCEEDED(t.threadManager->QueryInterface(kIidSource, reinterpret_cast<void**>(&source))) && source) {
            source->UnadviseSink(t.sinkCookie);
            source->Release();
        }
    }
    t.threadManager->Deactivate();
    t.threadManager->Release();
    t.threadManager = nullptr;
    if (t.sink) t.sink->Release();
    t.sink = nullptr;
    return 0;
}

int EnableImeInput() {
    T().programImeSwitch = 1;
    UpdateImeEnableState();
    return 0;
}

int GetProgramImeSwitch() { return T().programImeSwitch ? 1 : 0; }

// Attaches the input method if the program or a text input asks for it, and detaches it when
// neither does. Call it after changing programImeSwitch or imeRequest, as EnableImeInput does; it
// does nothing when the state already matches.
void UpdateImeEnableState() {
    TextInputState& t = T();
    int wanted = (t.programImeSwitch || t.imeRequest) ? 1 : 0;
    if (wanted == t.imeAssociated) return;
    HWND window = MainWindow();
    if (WinApi.WINNLSEnableIME && window) WinApi.WINNLSEnableIME(window, wanted);
    t.imeAssociated = wanted;
    if (!window || !WinApi.ImmAssociateContext) return;
    if (wanted) {
        if (t.savedContext) WinApi.ImmAssociateContext(window, t.savedContext);
    } else {
        // The context removed here is kept, since attaching again needs it. A null result doesn't
        // overwrite the one saved before.
        if (HIMC context = WinApi.ImmAssociateContext(window, nullptr)) t.savedContext = context;
        // Once detached, the window can no longer count on messages that end the composition, so
        // the list, the text and the composing flag are cleared here.
        DiscardCandidateList();
        t.composition[0] = 0;
        t.composing = 0;
    }
}

int SetImeOpenStatus(int open) {
    HIMC context = Context();
    // Only the value 1 opens the input method; any other value closes it.
    if (context && WinApi.ImmSetOpenStatus) WinApi.ImmSetOpenStatus(context, open == 1);
    Release(context);
    return 0;
}

int GetImeInputFlags() {
    const TextInputState& t = T();
    // Bit 0 means attached and open, bit 1 means a composition is under way, so 3 reports both.
    return (t.imeAssociated && t.imeOpen ? 1 : 0) | (t.composing ? 2 : 0);
}

int RequestImeRestore() {
    // Only marks the request; RunImeRestoreStep does the work and clears the mark. Nothing is
    // requested while the input method is detached or closed.
    if (T().imeAssociated && T().imeOpen) T().restoreState = 1;
    return 0;
}

// Counts characters among the first unitCount units, stopping early at a zero, with a surrogate
// pair as one. For the units D842 DFB7 3042 and a unitCount of 3 the result is 2. It turns the
// cursor position of IMM32, given in units, into an index of character records.
int CountCompositionChars(const wchar_t* units, int unitCount) {
    int chars = 0;
    for (int i = 0; i < unitCount && units[i]; ++chars) i += IsHighSurrogate(units[i]) ? 2 : 1;
    return chars;
}

namespace {

// Serves the system's reconversion request, which comes in two steps: without a record it returns
// the number of bytes needed, with one it fills the record, starts the reconversion itself and
// returns 0. The selection is offered if there is one, otherwise the whole text.
intptr_t Reconvert(TextInputHandle& r, RECONVERTSTRING* record) {
    bool selection = r.selectionStart != -1;
    int lo = selection ? std::min(r.selectionStart, r.selectionEnd) : 0;
    int hi = selection ? std::max(r.selectionStart, r.selectionEnd) : r.length;
    int n = hi - lo;
    // 32 bytes of record header, two per unit and two for the terminator: 5 units need 44 bytes.
    if (!record) return intptr_t(n) * 2 + 34;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(record) + 32);
    std::memcpy(text, r.text + lo, size_t(n) * 2);
    text[n] = 0;
    record->dwStrLen = DWORD(n);
    record->dwStrOffset = 32;
    record->dwTargetStrLen = 0;
    record->dwTargetStrOffset = 0;
    if (selection) {
        record->dwCompStrOffset = 0;
        record->dwCompStrLen = DWORD(n);
    } else {
        record->dwCompStrOffset = DWORD(r.cursor) * 2;
        record->dwCompStrLen = DWORD(r.length);
    }
    HIMC context = Context();
    if (!context || !WinApi.ImmSetCompositionStringW) {
        Release(context);
        return 0;
    }
    // The query lets the input method adjust the range in the record to what it can convert, so it
    // has to come before the call that sets the range.
    WinApi.ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, record, record->dwSize, nullptr, 0);
    if (WinApi.ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, record, record->dwSize, nullptr, 0)) {
        // Without a selection the range chosen by the input method is turned into one. The offset
        // is in bytes and the length in units: offset 6 and length 2 select units 3 to 5. The
        // clamps keep the range inside the text.
        if (!selection) {
            int start = std::clamp(int(record->dwCompStrOffset / 2), 0, r.length);
            r.selectionStart = r.cursor = start;
            r.selectionEnd = std::clamp(start + int(record->dwCompStrLen), 0, r.length);
        }
        // The reconverted text comes back as a composition, so the original is removed; otherwise
        // it would stand there twice. If the input method refuses, the text stays.
        DeleteTextInputSelection(r);
    }
    Release(context);
    return 0;
}

void ReadCandidatesFromImm() {
    TextInputState& t = T();
    // With a thread manager the candidates arrive through ImeUiElementSink, and reading them here
    // too would replace that copy.
    if (t.threadManager) return;
    HIMC context = Context();
    if (context && WinApi.ImmGetCandidateListW) {
        // Called without a buffer, the function returns the size it needs. With 0 there is nothing
        // to read, and the copy held so far is kept.
        DWORD size = WinApi.ImmGetCandidateListW(context, 0, nullptr, 0);
        if (size != 0) {
            DiscardCandidateList();
            auto* block = static_cast<uint8_t*>(TrackedAlloc(size, kSource, __LINE__));
            if (!block) {
                // Logged and dropped rather than ending the program: the
                // player only loses the candidate window.
                AddLogLineFormat(L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                                 int(size));
            } else if (WinApi.ImmGetCandidateListW(context, 0, reinterpret_cast<CANDIDATELIST*>(block), size) == 0) {
                TrackedFree(block);
                AddLogLineFormat(L"漢字変換候補の取得に失敗しました  BufSize:%d\n", int(size));
            } else {
                t.candidates = block;
                t.candidateBytes = int(size);
            }
        }
    }
    Release(context);
}

} // namespace

// Handles the IME messages of the window and returns the value for the window procedure. Messages
// answered here without WinDefWindowProc keep the system from showing its own composition window.
// Every message also restarts the cursor blink.
intptr_t HandleImeMessage(void* windowHandle, unsigned message, uintptr_t wparam, intptr_t lparam) {
    TextInputState& t = T();
    HWND window = static_cast<HWND>(windowHandle);
    ResetTextInputCursorBlink();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        t.compositionCursor = 0;
        t.composing = 1;
        return 0;
    case WM_IME_ENDCOMPOSITION:
        t.composition[0] = 0;
        t.composing = 0;
        return 0;
    case WM_IME_COMPOSITION: {
        HIMC context = WinApi.ImmGetContext ? WinApi.ImmGetContext(window) : nullptr;
        if (lparam & GCS_COMPSTR) ReadCompositionString(context, GCS_COMPSTR, t.composition);
        if (lparam & GCS_RESULTSTR) {
            // The result is read into the composition buffer, passed on unit by unit as typed
            // input, and then replaced by what is still being composed. Without the second read
            // the finished text would also be drawn as composition.
            ReadCompositionString(context, GCS_RESULTSTR, t.composition);
            for (int i = 0; t.composition[i]; ++i) PushInputChar(t.composition[i]);
            ReadCompositionString(context, GCS_COMPSTR, t.composition);
            DiscardCandidateList();
        }
        if ((lparam & GCS_CURSORPOS) && context && WinApi.ImmGetCompositionStringW) {
            LONG position = WinApi.ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
            // The cursor is counted against the text in t.composition, so this must follow the
            // reads above.
            t.compositionCursor = CountCompositionChars(t.composition, std::clamp<LONG>(position, 0, kCompositionUnits));
        }
        if ((lparam & GCS_COMPCLAUSE) && context && WinApi.ImmGetCompositionStringW) {
            std::memset(t.clauses, 0, sizeof t.clauses);
            LONG bytes = WinApi.ImmGetCompositionStringW(context, GCS_COMPCLAUSE, t.clauses, sizeof t.clauses);
            // The clauses arrive as 4-byte boundaries and not as lengths, one more than there are
            // clauses: 12 bytes holding 0, 2, 5 give a clauseCount of 3 and describe the clauses 0
            // to 2 and 2 to 5. A negative error value becomes 0.
            t.clauseCount = std::clamp<LONG>(bytes, 0, sizeof t.clauses) / 4;
        }
        if ((lparam & GCS_COMPATTR) && context && WinApi.ImmGetCompositionStringW) {
            std::memset(t.attributes, 0, sizeof t.attributes);
            LONG bytes = WinApi.ImmGetCompositionStringW(context, GCS_COMPATTR, t.attributes, sizeof t.attributes);
            t.attributeCount = std::clamp<LONG>(bytes, 0, sizeof t.attributes);
        }
        if (context) WinApi.ImmReleaseContext(window, context);
        // The message isn't passed on after a result was read: the default procedure would turn
        // the result into character messages, and the text could arrive twice.
        return 0;
    }
    case WM_IME_SETCONTEXT:
        // The flags in lparam say which windows the system should show. Passing 0 clears them all,
        // so the composition and the candidates are drawn by DrawImeString alone.
        return WinDefWindowProc(window, message, wparam, 0);
    case WM_IME_NOTIFY:
        switch (wparam) {
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
        case IMN_SETCANDIDATEPOS:
            ReadCandidatesFromImm();
            return 0;
        case IMN_CLOSECANDIDATE:
            DiscardCandidateList();
            return 0;
        case IMN_SETOPENSTATUS: {
            // RunMessageStep below may dispatch another notification of this kind while the first
            // is still being handled. The guard ends the nested call at once and so prevents
            // recursion.
            if (t.openStatusGuard) return 0;
            t.openStatusGuard = 1;
            WinDefWindowProc(window, message, wparam, lparam);
            int64_t start = GetRawTimerCount();
            // Lets pending messages run, for at most about 2,000 microseconds and just while
            // RunMessageStep returns 0, before the open status is read back.
            while (RunMessageStep() == 0 && TimerCountToMicroseconds(GetRawTimerCount() - start) < 2000) {}
            t.openStatusGuard = 0;
            HIMC context = WinApi.ImmGetContext ? WinApi.ImmGetContext(window) : nullptr;
            t.imeOpen = context && WinApi.ImmGetOpenStatus && WinApi.ImmGetOpenStatus(context) ? 1 : 0;
            if (context) WinApi.ImmReleaseContext(window, context);
            return 0;
        }
        default:
            return WinDefWindowProc(window, message, wparam, lparam);
        }
    case WM_IME_REQUEST:
        if (wparam == IMR_RECONVERTSTRING) {
            if (TextInputHandle* r = TextInputRecord(t.active))
                return Reconvert(*r, reinterpret_cast<RECONVERTSTRING*>(lparam));
        }
        // Other requests, or a reconversion without an active input, get default handling, but its
        // result is dropped and 0 is returned.
        WinDefWindowProc(window, message, wparam, lparam);
        return 0;
    default:
        return WinDefWindowProc(window, message, wparam, lparam);
    }
}

// Rebuilds the composition after re-activation: saves its text, cancels it, closes and opens the
// input method, and sets the text again.
void RunImeRestoreStep() {
    TextInputState& t = T();
    HIMC context = Context();
    t.composition[0] = 0;
    // Must come before the cancel, which discards the text. Without a context the restore buffer
    // becomes empty.
    ReadCompositionString(context, GCS_COMPSTR, t.restore);
    if (context) WinApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    Release(context);
    SetImeOpenStatus(0);
    SetImeOpenStatus(1);
    context = Context();
    if (context) {
        if (WinApi.ImmSetOpenStatus) WinApi.ImmSetOpenStatus(context, TRUE);
        if (WinApi.ImmSetCompositionStringW)
            WinApi.ImmSetCompositionStringW(context, SCS_SETSTR, t.restore, DWORD(std::wcslen(t.restore) * 2),
                                            nullptr, 0);
    }
    Release(context);
    t.restoreState = 0;
}

// Draws the composition, its clause bars, the cursor and the candidate window at the text cursor.
// Returns -1 when the input method is detached or closed or the layout block can't be allocated,
// otherwise 0. With an empty composition nothing is drawn, the candidate window included.
int DrawImeString(int x, int y) {
    TextInputState& t = T();
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    if (!t.imeAssociated || !t.imeOpen) return -1;
    int font = TextInputFont();
    int s = ops.fontSize(font);
    // Spacing follows the font size: for s = 24, u is 2 and the line height h is 30, the three
    // extra units leaving room for the clause bars.
    int u = s / 10;
    int h = s + u * 3;
    int area[4];
    ops.getClipRect(&area[0], &area[1], &area[2], &area[3]);
    int units = int(std::wcslen(t.composition));
    if (units == 0) return 0;
    int x0, y0;
    TextInputStartPoint(x, y, h, area, &x0, &y0);

    // One block: a header, the line records, the character records.
    int charCount = 0, lineCount = 0;
    // The first pass only counts, the second fills the block. Both must get the same arguments and
    // an unchanged composition, or the second could write more records than were counted.
    LayoutComposition(x0, y0, h, area, units, font, nullptr, nullptr, &charCount, &lineCount);
    const int blockBytes = kLayoutHeader + lineCount * int(sizeof(ImeLine)) + charCount * int(sizeof(ImeChar));
    auto* block = static_cast<uint8_t*>(g_ImeLayoutAlloc(size_t(blockBytes), kSource, __LINE__));
    if (!block) {
        AddLogLineFormat(L"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                         blockBytes);
        return -1;
    }
    auto* lineRecords = reinterpret_cast<ImeLine*>(block + kLayoutHeader);
    auto* charRecords = reinterpret_cast<ImeChar*>(block + kLayoutHeader + lineCount * int(sizeof(ImeLine)));
    LayoutComposition(x0, y0, h, area, units, font, charRecords, lineRecords, &charCount, &lineCount);
    std::memcpy(block, &lineCount, 4);
    std::memcpy(block + 4, &charCount, 4);
    struct BlockFree {
        // Frees the block on each return below this point, and if an exception leaves the
        // function.
        uint8_t* p;
        ~BlockFree() { TrackedFree(p); }
    } release{block};
    const ImeChar* const chars = charRecords;
    // Also protects the cursor code below, which reads the last character record.
    if (charCount == 0) return 0;

    // All backgrounds are filled before any text is drawn, so the box of a character can't cover a
    // part of the glyph before it.
    for (int i = 0; i < charCount; ++i) ops.fillBox(chars[i].x, chars[i].y, chars[i].x + chars[i].width, chars[i].y + s,
                                                    t.colors[chars[i].target ? 13 : 8]);
    for (int i = 0; i < charCount; ++i) {
        const ImeChar& c = chars[i];
        if (c.target) {
            ops.drawWide(c.x, c.y, c.units, c.unitCount, t.colors[11], font, t.colorFlags[12] ? t.colors[12] : t.colors[13]);
        } else {
            ops.drawWide(c.x, c.y, c.units, c.unitCount, t.colors[6], font, t.colorFlags[7] ? t.colors[7] : t.colors[8]);
        }
    }

    // Clause underlines: a bar under each clause wider than a few pixels,
    // twice as thick under the clause being converted.
    int clauseMin = 4 * std::max(1, s / 20);
    for (int k = 0; k + 1 < t.clauseCount; ++k) {
        int from = int(t.clauses[k]), to = int(t.clauses[k + 1]);
        // Boundaries and text are reported separately and may not match for a moment, so a clause
        // outside the current composition, or an empty one, is skipped.
        if (from < 0 || to > units || from >= to) continue;
        if (ops.wideWidth(t.composition + from, to - from, font) <= clauseMin) continue;
        // The bar runs from s + u to s + thickness * u. With s = 24 and u = 2 that is 26 to 28
        // normally and 26 to 30 for the clause being converted, which ends exactly at the line
        // height.
        int thickness = from < t.attributeCount && t.attributes[from] == 1 ? 3 : 2;
        int unitIndex = 0;
        // The bar is drawn character by character, so a clause that wraps gets its part on each
        // line. unitIndex follows the position in units, because clause boundaries count units
        // while the records count characters.
        for (int i = 0; i < charCount; ++i) {
            const ImeChar& c = chars[i];
            if (unitIndex >= from && unitIndex < to)
                ops.fillBox(c.x, c.y + s + u, c.x + c.width, c.y + s + thickness * u, t.colors[10]);
            unitIndex += c.unitCount;
        }
    }

    int cursor = std::clamp(t.compositionCursor, 0, charCount);
    int cx, cy;
    // After the last character there is no record to take the position from, so the cursor goes to
    // that character's right edge.
    if (cursor == charCount) {
        cx = chars[charCount - 1].x + chars[charCount - 1].width;
        cy = chars[charCount - 1].y;
    } else {
        cx = chars[cursor].x;
        cy = chars[cursor].y;
    }
    if (t.blinkVisible) ops.fillBox(cx, cy, cx + 2, cy + s, t.colors[9]);

    // The candidate window. Its lines are copies of the candidates: a
    // candidate too long for memory loses the window for this frame
    // (logged), never the program.
    try {
        if (t.candidates && t.candidateBytes >= 24) {
            uint32_t count, selection;
            std::memcpy(&count, t.candidates + 8, 4);
            std::memcpy(&selection, t.candidates + 12, 4);
            // Only offsets and texts inside the copy are read.
            count = std::min<uint32_t>(count, uint32_t((t.candidateBytes - 24) / 4));
            if (count > 0) {
                int m = s / 3;
                int height = area[3] - area[1];
                int page = 5;
                // Six lines are five candidates and the indicator line. In a lower area the page
                // shrinks: with s = 24, m = 8 and a height of 100, (100 - 16) / 24 is 3, less one
                // for the indicator gives 2 candidates.
                if (height < 2 * m + 6 * s) page = std::max(1, (height - 2 * m) / std::max(1, s) - 1);
                if (selection >= count) selection = count - 1;
                // Start of the page that holds the selection: selection 7 with 5 per page gives 5,
                // so candidates 5 to 9 are shown.
                int pageStart = int(selection) - int(selection) % page;
                // Copies one candidate out of the block. An offset outside the block gives an
                // empty text, and the search for the terminator stops at the end of the block.
                auto candidate = [&](uint32_t index) -> std::wstring {
                    uint32_t offset;
                    std::memcpy(&offset, t.candidates + 24 + size_t(index) * 4, 4);
                    if (offset < 24 || offset >= uint32_t(t.candidateBytes)) return L"";
                    const auto* text = reinterpret_cast<const wchar_t*>(t.candidates + offset);
                    size_t limit = (size_t(t.candidateBytes) - offset) / 2;
                    size_t n = 0;
                    while (n < limit && text[n]) ++n;
                    return std::wstring(text, n);
                };
                std::vector<std::wstring> texts;
                bool anyText = false;
                for (int i = 0; i < page && uint32_t(pageStart + i) < count; ++i) {
                    std::wstring c = candidate(uint32_t(pageStart + i));
                    anyText = anyText || !c.empty();
                    wchar_t number[16];
                    // The number is the position within the page, so each page starts again at 1.
                    std::swprintf(number, 16, L"%d:", i + 1);
                    texts.push_back(number + c);
                }
                if (anyText) {
                    wchar_t indicator[32];
                    std::swprintf(indicator, 32, L"%d/%d", int(selection) + 1, int(count));
                    // Starting with the indicator's width makes the box wide enough for it and
                    // keeps its right-aligned position from falling left of the text margin.
                    int widest = ops.wideWidth(indicator, int(std::wcslen(indicator)), font);
                    for (const std::wstring& line : texts)
                        widest = std::max(widest, ops.wideWidth(line.c_str(), int(line.size()), font));
                    int lineCount = int(texts.size());
                    int left = cx, top = cy + s + s / 2;
                    int right = left + widest + 2 * m;
                    int bottom = top + (lineCount + 1) * s + 2 * m;
                    if (bottom > area[3]) {
                        int boxHeight = bottom - top;
                        // If the box would leave the area at the bottom, it moves above the
                        // composition when there is room, otherwise to the bottom edge. With s =
                        // 24, m = 8, three lines and y0 = cy = 400, the box is 112 high from 436
                        // to 548; an area ending at 480 and starting at 0 moves it to 276 to 388.
                        if (y0 - 2 * m - (lineCount + 1) * s - s / 2 < area[1]) {
                            bottom = area[3];
                        } else {
                            bottom = y0 - s / 2;
                        }
                        top = bottom - boxHeight;
                    }
                    if (right > area[2]) {
                        // Shifts the box left by the amount it sticks out, keeping its width.
                        left -= right - area[2];
                        right = area[2];
                    }
                    ops.fillBox(left, top, right, bottom, t.colors[20]);
                    ops.outlineBox(left, top, right, bottom, t.colors[19]);
                    for (int i = 0; i < lineCount; ++i) {
                        int lineY = top + m + i * s;
                        const std::wstring& line = texts[size_t(i)];
                        if (pageStart + i == int(selection)) {
                            // The highlight stays one pixel inside the left and right edges so
                            // that it doesn't paint over the outline.
                            if (t.colorFlags[18]) ops.fillBox(left + 1, lineY, right - 1, lineY + s, t.colors[18]);
                            ops.drawWide(left + m, lineY, line.c_str(), int(line.size()), t.colors[16], font, t.colors[17]);
                        } else {
                            ops.drawWide(left + m, lineY, line.c_str(), int(line.size()), t.colors[14], font, t.colors[15]);
                        }
                    }
                    int indicatorWidth = ops.wideWidth(indicator, int(std::wcslen(indicator)), font);
                    ops.drawWide(left + m + widest - indicatorWidth, top + m + lineCount * s, indicator,
                                 int(std::wcslen(indicator)), t.colors[14], font, t.colors[15]);
                    HIMC context = Context();
                    if (context) {
                        // Tells the input method the page size and start used here, so that its
                        // own paging matches the window on screen.
                        WinApi.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, DWORD(page));
                        WinApi.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, DWORD(pageStart));
                    }
                    Release(context);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        AddLogLine(L"漢字変換候補の表示に必要なメモリの確保に失敗しました\n");
    }
    return 0;
}

} // namespace DuZiz
