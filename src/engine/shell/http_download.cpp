/*
 * Fetches one HTTP or HTTPS address at a time on a worker thread and delivers the result as a
 * file, an unpacked zip or the text of a string variable. StartDownload checks the target, copies
 * all inputs into a job and starts the worker, whose RunJob does the transfer and ends by setting
 * the job's status. PollDownload on the main thread copies the progress out and, once the worker
 * has ended, stores the text or reports the error. AbortDownload cancels by closing the request
 * under the worker. The record of the current job belongs to the main thread; the worker touches
 * only its job and the platform table, which is bound before it starts.
 */
#include "engine/shell/http_download.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/http_download_platform.h"
#include "engine/shell/zip_extract.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <atomic>
#include <vector>

// Slots that are already set are kept by BindDownloadPlatform, so a replacement put in beforehand
// stays in use.
DownloadPlatform g_DownloadPlatform = {};
void (*g_DownloadPollHook)(HANDLE worker) = nullptr;
// In order: bytes received, total bytes (-1 when unknown), bytes per second, seconds elapsed,
// seconds remaining, status. The status is 0 while running, 1 when done and -1 when failed,
// aborted or never started.
int32_t DownloadProgress[6] = {0, 0, 0, 0, 0, -1};

namespace {

constexpr size_t kMaxTextField = 2559;
constexpr DWORD kReadChunk = 4096;
// The plain temporary name plus the numbers 1 to 99.
constexpr int kTempNameTries = 100;
constexpr DWORD kAbortWaitMs = 1000;   // then the worker is left to end alone
const char kAgent[] = "Kivo";

// One download. The main thread fills the inputs before the worker starts
// and reads the results only after it ended; the progress words and the
// flags are atomic. Two owners (main thread, worker): the last to let go
// frees it.
struct DownloadJob {
    // Starts at 2 because both owners exist from the start; StartDownload lowers it to 1 when no
    // thread could be made.
    std::atomic<int> owners{2};
    // Inputs.
    std::string url, fileName, postText, localeName, proxy, proxyPort;
    std::wstring baseFolder, relativeTarget, destination;   // absolute, "\" separators
    // With `noFile` no temporary or final file is written and the data can only reach a variable.
    // `convert` turns that text from the character set of `localeName` into UTF-8.
    bool post = false, noFile = false, convert = false;
    // Above 0 it is the string variable that receives the text; -5 and -2 unpack the received file
    // as a zip; other values only store the file.
    int variable = 0;
    // Looked up on the main thread in advance. `msgInterrupted` still holds its %s and is
    // formatted on failure, while `msgOpenFailed` is already complete.
    std::string msgTempFile, detailTempFile, msgOpenFailed, msgInterrupted;
    // Progress.
    std::atomic<int32_t> received{0}, total{0}, speed{0}, elapsed{0}, remaining{0}, status{0}, httpStatus{-1};
    // AbortDownload sets it inside the lock, together with taking the request, so that RunJob
    // cannot store a new request unnoticed.
    std::atomic<bool> cancel{false};
    // Set again by RunJob once the response headers are in, so speed and elapsed time cover only
    // the body.
    int32_t startMs = 0;
    // Results.
    std::string errorMessage, errorDetail, resultText;
    // Written by the worker only. Non-empty means that the worker created this file and must
    // remove it if the download does not succeed.
    std::wstring tempFile;
    // The request handle, shared with AbortDownload under the lock.
    CRITICAL_SECTION lock;
    // Whoever takes it out under the lock and sets it to null closes it, so it is closed exactly
    // once.
    HINTERNET request = nullptr;
    HANDLE thread = nullptr;

    DownloadJob() { InitializeCriticalSection(&lock); }
    // Runs on whichever thread lets go last. That may be the worker itself: closing a thread
    // handle does not end the thread.
    ~DownloadJob() {
        if (thread) CloseHandle(thread);
        DeleteCriticalSection(&lock);
    }
    // The job may be gone when this returns, so the caller must not use it afterwards.
    void Release() {
        if (--owners == 0) delete this;
    }
};

struct DownloadRecord {
    // Non-null from the start until a poll or a tear-down lets go, so also while an ended worker
    // still waits to be polled.
    DownloadJob* job = nullptr;
    // The caller's word, 1 while the download runs and 0 afterwards. It is not owned and may be
    // null.
    int32_t* busyWord = nullptr;
    int origin[3] = {-1, -1, -1};   // map event, common event, map number
    int32_t httpStatus = -1;
};
DownloadRecord record;

int32_t NowMs() { return int32_t(GetTickCount() & 0x7FFFFFFF); }

// Turns "/" into "\" and drops doubled separators, since the joined parts may each bring their
// own: "C:\Game\\Data//a.png" becomes "C:\Game\Data\a.png". The first two characters are exempt,
// so the leading "\\" of a network path survives.
std::wstring Collapse(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    std::wstring out;
    for (size_t i = 0; i < path.size(); ++i)
        if (!(path[i] == L'\\' && i > 1 && !out.empty() && out.back() == L'\\')) out += path[i];
    return out;
}

// Closes what the worker holds; the request only when Abort did not take it.
void CloseInternet(DownloadJob& job, HINTERNET connection, HINTERNET internet) {
    const DownloadPlatform& p = g_DownloadPlatform;
    // Taking the handle and clearing it in one locked step keeps AbortDownload from closing the
    // same request a second time.
    EnterCriticalSection(&job.lock);
    HINTERNET request = job.request;
    job.request = nullptr;
    LeaveCriticalSection(&job.lock);
    if (request) p.InternetCloseHandle(request);
    if (connection) p.InternetCloseHandle(connection);
    if (internet) p.InternetCloseHandle(internet);
}

// With both texts empty the download fails silently, because FinishDownloadWithError reports only
// when it has some text.
void Fail(DownloadJob& job, const std::string& message, const std::string& detail) {
    job.errorMessage = message;
    job.errorDetail = detail;
    job.status = -1;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // Writes at most 1 MiB per call. A call that stores nothing counts as a failure, otherwise
        // the loop would never advance.
        DWORD chunk = DWORD(std::min<size_t>(bytes.size() - at, 1 << 20)), put = 0;
        if (!WriteFile(file, bytes.data() + at, chunk, &put, nullptr) || put == 0) return false;
        at += put;
    }
    return true;
}

// The transfer itself. Returns with status -1 or 1, or at once on cancel.
void RunJob(DownloadJob& job, HANDLE& file) {
    const DownloadPlatform& p = g_DownloadPlatform;
    // CopyFileW creates no folders, so this has to come before the final copy.
    MakeParentFolders(job.destination);
    if (!job.noFile) {
        std::wstring base = job.baseFolder + Utf8ToWide(job.fileName) + L"_tmp";
        // For "a.png" the names are "a.png_tmp", "a.png_tmp1" and so on to "a.png_tmp99".
        // CREATE_ALWAYS overwrites a leftover file, but one that an abandoned worker still holds
        // cannot be opened, because it was opened without sharing, and the next number is tried.
        for (int n = 0; n < kTempNameTries && file == INVALID_HANDLE_VALUE; ++n) {
            job.tempFile = n == 0 ? base : base + std::to_wstring(n);
            file = CreateFileW(job.tempFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) {
            // Keeps DownloadWorker from deleting a file that this job never created.
            job.tempFile.clear();
            return Fail(job, job.msgTempFile, job.detailTempFile + job.fileName);
        }
    }

    // The URL's parts.
    std::vector<char> host(job.url.size() + 1), path(job.url.size() + 1), extra(job.url.size() + 1);
    // With a buffer and its size given, InternetCrackUrlA copies each part out. Each buffer can
    // hold the whole URL and its terminator, so no part can be too long for it.
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = DWORD(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = DWORD(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = DWORD(extra.size());
    if (!p.InternetCrackUrlA(job.url.c_str(), DWORD(job.url.size()), 0, &parts)) return Fail(job, "", "");
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    else if (parts.nScheme != INTERNET_SCHEME_HTTP) return Fail(job, "", "");
    // The query belongs to the requested object: "/dir/a.zip" and "?v=2" are sent as
    // "/dir/a.zip?v=2". A URL with only a host has no path and asks for "/".
    std::string object = std::string(path.data()) + extra.data();
    if (object.empty()) object = "/";

    std::string headers = "Accept: */*\r\n\r\n", body;
    if (job.post) {
        std::string type;
        SplitPostText(job.postText, &type, &body);
        headers = "Content-Type: " + type;
    }

    HINTERNET internet = nullptr;
    // The proxy setting "NO" connects directly, an empty one follows the system's setting, and
    // anything else is joined with the port, as in "proxy:8080".
    if (job.proxy == "NO") internet = p.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    else if (job.proxy.empty()) internet = p.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    else
        internet = p.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, (job.proxy + ":" + job.proxyPort).c_str(), nullptr, 0);
    if (!internet) return Fail(job, job.msgOpenFailed, job.url);

    HINTERNET connection = p.InternetConnectA(internet, host.data(), parts.nPort, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = connection ? p.HttpOpenRequestA(connection, job.post ? "POST" : "GET", object.c_str(), nullptr,
                                                        nullptr, nullptr, flags, 0)
                                   : nullptr;
    // The check for a cancel and the storing of the request are one locked step. Either the abort
    // came first and the request is closed here, or the request is stored and the abort finds it.
    // Without the lock an abort in between would leave the worker waiting in a call that nobody
    // ends.
    EnterCriticalSection(&job.lock);
    bool cancelled = job.cancel;
    if (!cancelled) job.request = request;
    LeaveCriticalSection(&job.lock);
    if (cancelled && request) p.InternetCloseHandle(request);
    if (cancelled || !request) {
        CloseInternet(job, connection, internet);
        // A cancelled job keeps status 0 and no error text: AbortDownload does the tear-down and
        // nothing is reported.
        if (!cancelled) Fail(job, "", "");
        return;
    }
    auto finish = [&] { CloseInternet(job, connection, internet); };

    // May wait long for the server. An abort closes the request, which makes the call fail; the
    // `cancel` test below tells that from a real failure.
    if (!p.HttpSendRequestA(request, headers.c_str(), DWORD(headers.size()), body.empty() ? nullptr : &body[0],
                            DWORD(body.size()))) {
        finish();
        if (!job.cancel) Fail(job, "", "");
        return;
    }
    DWORD code = 0, size = sizeof code;
    // An unreadable status code becomes 0 and is then handled like any other code that is not 200.
    // WinINet follows redirects by itself, so this is the code of the final answer.
    if (!p.HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr)) code = 0;
    job.httpStatus = int32_t(code);
    if (code != 200) {
        finish();
        if (!job.cancel) Fail(job, "", "");
        return;
    }
    DWORD length = 0;
    size = sizeof length;
    // A missing length, or one beyond a signed 32-bit count, is treated as unknown: no remaining
    // time is worked out and a short transfer cannot be detected.
    bool known = p.HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr) &&
                 length <= DWORD(INT32_MAX);
    job.total = known ? int32_t(length) : kDownloadNoTotal;
    job.startMs = NowMs();

    // The buffer grows as data arrives, never past the cap, whatever the
    // announced length says.
    std::string buffer;
    std::vector<char> chunk(kReadChunk);
    bool failed = false;
    for (;;) {
        DWORD got = 0;
        if (!p.InternetReadFile(request, chunk.data(), kReadChunk, &got)) {
            failed = true;
            break;
        }
        // A successful read of zero bytes marks the end of the data.
        if (got == 0) break;
        // Summed in 64 bits, so the sum cannot overflow before the size checks below; only the
        // published count is clamped.
        int64_t received = int64_t(job.received) + got;
        job.received = int32_t(std::min<int64_t>(received, INT32_MAX));
        int32_t elapsed = (NowMs() - job.startMs) / 1000;
        job.elapsed = elapsed;
        // The average since the body began, with at least one second as divisor. 300000 bytes
        // after 3.9 seconds count as 3 seconds and give 100000 per second; of 1000000 bytes the
        // remaining 700000 then take 7 seconds.
        int32_t speed = int32_t(received / std::max(elapsed, 1));
        job.speed = speed;
        if (known) job.remaining = int32_t(std::max<int64_t>(0, int64_t(job.total) - received) / std::max(speed, 1));
        if (job.cancel) break;
        // Tested before the append, so an oversized chunk never enters the buffer. Data beyond the
        // announced length also fails the transfer.
        if (received > kMaxDownloadBytes || (known && received > int64_t(length))) {
            failed = true;
            break;
        }
        buffer.append(chunk.data(), got);
    }
    finish();
    // From here on there is no request left for an abort to close, so `cancel` is tested again
    // between the slower steps.
    if (job.cancel) return;
    // A connection that ends before the announced length is a broken transfer.
    if (failed || (known && buffer.size() != length)) return Fail(job, FormatText(job.msgInterrupted.c_str(), job.fileName.c_str()), "");

    if (job.variable > 0) {
        // The text ends at the first zero byte, if there is one; the file below still gets every
        // byte.
        std::string text = buffer.substr(0, buffer.find('\0'));
        job.resultText = job.convert ? LocaleTextToUtf8(text, nullptr, job.localeName.c_str()) : text;
    }
    if (!job.noFile) {
        bool written = WriteAll(file, buffer);
        // The file is still open here; DownloadWorker closes it and deletes it.
        if (job.cancel) return;
        FlushFileBuffers(file);
        // The file was opened without sharing, so it must be closed before it can be copied,
        // unpacked or deleted. The reset handle tells DownloadWorker that nothing is left to
        // close.
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!written) {
            DeleteFileW(job.tempFile.c_str());
            return Fail(job, FormatText(job.msgInterrupted.c_str(), job.fileName.c_str()), "");
        }
    }
    // Gives the memory back before the copy or the unpacking; clear() would usually keep it
    // allocated.
    std::string().swap(buffer);
    if (job.cancel) return;

    std::wstring destination = job.destination;
    // A destination that ends in a separator names a folder, and the file keeps its name from the
    // URL.
    if (!destination.empty() && destination.back() == L'\\') destination += Utf8ToWide(job.fileName);
    if (job.variable == -5 || job.variable == -2) {
        ExtractZipToFolderW(job.tempFile, destination + L"\\");
        DeleteFileW(job.tempFile.c_str());
        job.status = 1;
    } else if (job.noFile) {
        job.status = 1;
    } else if (CopyFileW(job.tempFile.c_str(), destination.c_str(), FALSE)) {
        DeleteFileW(job.tempFile.c_str());
        job.status = 1;
    } else {
        DeleteFileW(job.tempFile.c_str());
        Fail(job, "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。",
             WideToUtf8(destination));
    }
}

DWORD WINAPI DownloadWorker(void* parameter) {
    DownloadJob& job = *static_cast<DownloadJob*>(parameter);
    HANDLE file = INVALID_HANDLE_VALUE;
    // The file handle lives here, so RunJob can return at any point and the clean-up still
    // happens. Closing comes before deleting, because an open unshared file cannot be deleted.
    RunJob(job, file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // The worker removes its own temporary file (after a cancel nobody else
    // may touch it any more).
    if (job.status != 1 && !job.tempFile.empty()) DeleteFileW(job.tempFile.c_str());
    // Must be the last use of the job: after an abort the main thread has already let go, and this
    // call then frees it.
    job.Release();
    return 0;
}

void ClearBusy() {
    if (record.busyWord) *record.busyWord = 0;
    // Forgotten as well as cleared, so a later tear-down cannot write into a word that its owner
    // has since reused.
    record.busyWord = nullptr;
}

// The tear-down of a failed or aborted download (the worker has ended or
// was left to end alone).
void TearDown() {
    // Also called without a job, when StartDownload refuses a request; then only the words are
    // reset.
    if (DownloadJob* job = record.job) {
        record.job = nullptr;
        job->Release();
    }
    DownloadProgress[0] = DownloadProgress[1] = DownloadProgress[5] = -1;
    ClearBusy();
}

void FinishDownloadWithError(const std::string& message, const std::string& detail, const std::string& location) {
    // The report comes before the tear-down because PollDownload passes texts that live inside the
    // job, and the tear-down may free it.
    if (!message.empty() || !detail.empty() || !location.empty()) ReportStateError(true, message, location, detail);
    TearDown();
}

// The words are read one by one while the worker runs, so they can belong to slightly different
// moments.
void PublishProgress(const DownloadJob& job) {
    DownloadProgress[0] = job.received;
    DownloadProgress[1] = job.total == kDownloadNoTotal ? -1 : int32_t(job.total);
    DownloadProgress[2] = job.speed;
    DownloadProgress[3] = job.elapsed;
    DownloadProgress[4] = job.remaining;
    DownloadProgress[5] = job.status;
    record.httpStatus = job.httpStatus;
    g_EngineState.downloadHttpStatus = record.httpStatus;
}

// A wait of zero only asks. Any answer other than a time-out counts as ended.
bool WorkerEnded(const DownloadJob& job) { return WaitForSingleObject(job.thread, 0) != WAIT_TIMEOUT; }

std::string CleanFileName(std::string name) {
    // Control characters and those Windows forbids in names become "_": "a:b*.png" gives
    // "a_b_.png". Bytes of UTF-8 characters outside ASCII pass unchanged.
    for (char& c : name)
        if (uint8_t(c) < 0x20 || std::string("\\/:*?\"<>|").find(c) != std::string::npos) c = '_';
    // A name made only of dots and spaces, such as "..", is no usable file name.
    if (name.find_first_not_of(". ") == std::string::npos) name = "index.htm";
    // A device name would open the device instead of a file in the target
    // folder ("nul" swallows the download, "aux.txt" cannot be written).
    if (IsDeviceName(name)) name = "_" + name;
    return name.substr(0, 240);
}

} // namespace

std::string DownloadFileNameFromUrl(const std::string& url) {
    std::string u = url.substr(0, url.find('?'));
    size_t slash = u.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    if (slash + 1 == u.size()) return "index.htm";
    return CleanFileName(u.substr(slash + 1));
}

void SplitPostText(const std::string& postText, std::string* contentType, std::string* body) {
    // "<<CONTENT>>text/plain<<CONTENT_END>>hi" gives the type "text/plain" and the body "hi". The
    // offsets 11 and 15 are the lengths of the two marks. Anything before the first mark is
    // dropped, and unless both marks are present the whole text is sent as form data.
    size_t open = postText.find("<<CONTENT>>");
    size_t close = open == std::string::npos ? open : postText.find("<<CONTENT_END>>", open + 11);
    if (close == std::string::npos) {
        *contentType = "application/x-www-form-urlencoded";
        *body = postText;
        return;
    }
    *contentType = postText.substr(open + 11, close - open - 11);
    *body = postText.substr(close + 15);
}

bool BindDownloadPlatform() {
    DownloadPlatform& p = g_DownloadPlatform;
    // Set before the network library is loaded, so OpenUrlInBrowser works even when that fails.
    if (!p.ShellExecuteA) p.ShellExecuteA = &::ShellExecuteA;
    // A set InternetOpenA stands for a complete table, so whoever fills it from outside must
    // supply every entry the worker uses.
    if (p.InternetOpenA) return true;
    // The library is not freed here, which keeps the addresses below valid.
    HMODULE net = LoadLibraryA("wininet.dll");
    if (!net) return false;
    auto bind = [net](auto& slot, const char* name) {
        if (!slot) slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void*>(GetProcAddress(net, name)));
        return slot != nullptr;
    };
    bool ok = bind(p.InternetCrackUrlA, "InternetCrackUrlA");
    // The call stands before `&& ok`, so the remaining entries are still bound after one is
    // missing.
    ok = bind(p.InternetConnectA, "InternetConnectA") && ok;
    ok = bind(p.HttpOpenRequestA, "HttpOpenRequestA") && ok;
    ok = bind(p.HttpSendRequestA, "HttpSendRequestA") && ok;
    ok = bind(p.HttpQueryInfoA, "HttpQueryInfoA") && ok;
    ok = bind(p.InternetReadFile, "InternetReadFile") && ok;
    ok = bind(p.InternetCloseHandle, "InternetCloseHandle") && ok;
    ok = bind(p.InternetOpenA, "InternetOpenA") && ok;
    return ok;
}

bool DownloadBusy() { return record.job != nullptr; }

void MoveDownloadBusyWord(int32_t* from, int32_t* to) {
    // For when the storage holding the busy word moves. Nothing happens unless `from` is the word
    // being watched.
    if (from && record.busyWord == from) record.busyWord = to;
}
int32_t DownloadHttpStatus() { return record.httpStatus; }

void SetDownloadOrigin(int mapEvent, int commonEvent, int mapNumber) {
    // PollDownload uses these three when it expands special characters in the received text.
    record.origin[0] = mapEvent;
    record.origin[1] = commonEvent;
    record.origin[2] = mapNumber;
}

// False means that a download is already running or the URL has no file name. True does not
// promise a running download: a refused target or a failed start also returns true, with the
// tear-down done and the busy word back at 0. DownloadBusy tells the difference.
bool StartDownload(const std::string& url, const std::string& target, bool noFile, int variable, int32_t* busy,
                   bool post, const std::string& postText, bool convert) {
    if (record.job) return false;
    // Set before the checks, so that every refusal below clears it again through the tear-down.
    record.busyWord = busy;
    if (busy) *busy = 1;

    // The target stays inside the game folder, or below the user's game
    // folder with the placeholder.
    if (target.find(':') != std::string::npos || target.find("..") != std::string::npos ||
        target.size() > kMaxTextField || !IsSafeRelativePath(target, 1)) {
        // Only test play shows the reason; in normal play the request ends silently.
        if (TestPlay)
            FinishDownloadWithError(LocalizeText("[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                                    LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                                    GetEventLocationText());
        else
            TearDown();
        return true;
    }
    std::string fileName = DownloadFileNameFromUrl(url);
    if (fileName.empty()) {
        FinishDownloadWithError(LocalizeText("URLにファイル名が指定されていません"), "URL : " + url.substr(0, 240), "");
        return false;
    }
    std::string backslashTarget = target;
    size_t slash = backslashTarget.find('/');
    if (slash != std::string::npos) backslashTarget[slash] = '\\';

    auto* job = new DownloadJob;
    job->url = url;
    job->fileName = fileName;
    job->post = post;
    job->postText = postText;
    job->noFile = noFile;
    job->convert = convert;
    job->variable = variable;
    job->localeName = LocaleNameOfCharacterSet(GameCharacterSet);
    // Copied, so the worker never reads the settings while the main thread may change them.
    job->proxy = g_GameIni.Proxy;
    job->proxyPort = g_GameIni.ProxyPort;
    std::string title = g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0];
    const std::string base = ResolveMyGamesPath(backslashTarget, title, 1);
    job->baseFolder = Collapse(Utf8ToWide(base) + L"\\");
    job->relativeTarget = Utf8ToWide(ResolveMyGamesPath(backslashTarget, title, 2));
    job->destination = Collapse(job->baseFolder + job->relativeTarget);
    job->msgTempFile = LocalizeText("ネット接続エラー：一時ファイルが作成できませんでした");
    job->detailTempFile = LocalizeText("アクセス制限などの設定をご確認ください");
    job->msgOpenFailed = FormatText(LocalizeText("ファイル %s のダウンロードに失敗しました"), fileName.c_str());
    job->msgInterrupted = LocalizeText("ファイル %s のダウンロードが途中中断されてしまいました");
    job->startMs = NowMs();
    for (int i = 0; i < 5; ++i) DownloadProgress[i] = 0;
    DownloadProgress[5] = 0;

    if (!BindDownloadPlatform()) {
        std::string message = job->msgOpenFailed;
        // The job is not in the record yet and has no worker, so it is deleted directly instead of
        // released.
        delete job;
        FinishDownloadWithError(message, url, "");
        return true;
    }
    // Recorded before the thread is created, so that the failure branch below can release it
    // through the tear-down.
    record.job = job;
    DWORD id = 0;
    // The worker may finish before the handle is stored; the main thread's share keeps the job
    // alive until then.
    job->thread = CreateThread(nullptr, 0, &DownloadWorker, job, 0, &id);
    if (!job->thread) {
        job->owners = 1;   // no worker will let go
        FinishDownloadWithError("", "", "");
    }
    return true;
}

void PollDownload() {
    DownloadJob* job = record.job;
    if (!job) return;
    // Whether the worker ended is settled before the words are copied: a
    // worker that finishes in between is then seen by the next poll, which
    // publishes its final status, instead of leaving "running" behind.
    const bool ended = WorkerEnded(*job);
    // Runs in exactly that gap, after the check and before the copy, so a worker can be made to
    // finish there.
    if (g_DownloadPollHook) g_DownloadPollHook(job->thread);
    PublishProgress(*job);
    if (!ended) return;
    if (job->status == 1) {
        if (job->variable > 0) {
            // Expanded here and not in the worker, because this and the variable store belong to
            // the main thread's game state.
            std::string text = ExpandSpecialCharacters(job->resultText, record.origin[0], record.origin[1],
                                                       record.origin[2], false, false, nullptr, nullptr, false);
            SetStringVariable(job->variable, nullptr, text);
        }
        // Success skips TearDown, so the final byte counts and status 1 stay readable. The busy
        // word is cleared only after the variable holds its text.
        record.job = nullptr;
        job->Release();
        ClearBusy();
        return;
    }
    FinishDownloadWithError(job->errorMessage, job->errorDetail, "");
}

void AbortDownload() {
    DownloadJob* job = record.job;
    // A worker that has already ended is left for the next poll, which still delivers its result.
    if (!job || WorkerEnded(*job)) return;
    EnterCriticalSection(&job->lock);
    job->cancel = true;
    HINTERNET request = job->request;
    job->request = nullptr;
    LeaveCriticalSection(&job->lock);
    // Closing the request ends a call of the worker that waits on it.
    if (request) g_DownloadPlatform.InternetCloseHandle(request);
    // Waits at most one second. A worker that is still busy then ends alone, which its own share
    // of the job allows.
    WaitForSingleObject(job->thread, kAbortWaitMs);
    TearDown();
}

void DropDownload() {
    AbortDownload();
    // A job is left here only when its worker had already ended. Its result is discarded without a
    // report or a variable, though a finished file stays on disk.
    if (record.job) TearDown();
}

void ResetDownloadState() {
    if (record.job) AbortDownload();
    record = DownloadRecord();
    for (int i = 0; i < 5; ++i) DownloadProgress[i] = 0;
    DownloadProgress[5] = -1;
}

void MergeDownloadFolder() {
    // By UTF-16 paths: the system code page may not hold the name of the
    // folder the game was put in.
    const std::wstring data = Utf8ToWide(ReplaceAll(DataFolderPath, "/", "\\"));
    const std::wstring folder = data + L"_NetDownloadData\\";
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    MoveFolderTreeW(folder, data);
    // RemoveDirectoryW removes only an empty folder, so anything that could not be moved stays
    // where it is.
    RemoveDirectoryW(folder.c_str());
}

void OpenUrlInBrowser(const std::string& url) {
    // The result is not needed: ShellExecuteA is bound even when the network library is missing.
    BindDownloadPlatform();
    g_DownloadPlatform.ShellExecuteA(nullptr, nullptr, url.c_str(), "", nullptr, SW_SHOWNORMAL);
}

void InstallDownloadLinks() {
    g_StateLinks.downloadWord = [](int index) {
        int32_t v = index >= 0 && index < 6 ? DownloadProgress[index] : 0;
        // The published -1 for an unknown total is turned back into kDownloadNoTotal for readers
        // that come through the link. An index outside 0 to 5 reads as 0.
        return index == 1 && v == -1 ? kDownloadNoTotal : v;
    };
    g_StateLinks.abortDownload = &AbortDownload;
}
