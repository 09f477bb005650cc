/*
 * Runs real downloads against an HTTP server inside the test process and checks the files, string
 * variables, progress words and error reports they leave. A test sets a route, starts a download,
 * then polls it to its end through the fixture while the server thread answers from its own copy
 * of the route. The fixture redirects error reports into a list and saves the global settings it
 * changes, so its teardown has to run before the next test. Further tests cover URL and POST text
 * parsing, the merging of a leftover download folder, and a worker that finishes in the middle of
 * a poll.
 */
#include "core/win_api.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/http_download.h"
#include "engine/shell/http_download_platform.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_report.h"
#include "test_support.h"
#include "zip_builder.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace test_support;
using DuZiz::WinApi;

namespace {

// A small HTTP server on the loopback address, one connection at a time.
// Each path answers with the raw bytes of its route; a route may also
// hold the connection open until the test lets it go.
class LoopbackServer {
public:
    // Nothing checks the head against the body, so a route can announce 5000 bytes and send 1000,
    // or give no length at all.
    struct Route {
        std::string head;           // status line and headers, without the blank line
        std::string body;
        bool holdOpen = false;      // after the body, wait for Release() (or 20 s)
    };
    LoopbackServer() {
        // EnsureWindowsApi comes before the first call made through WinApi.
        DuZiz::EnsureWindowsApi();
        WSADATA data;
        WinApi.WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = WinApi.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        for (int tries = 0; tries < 50 && port_ == 0; ++tries) {
            // Candidates lie in 20000 to 39999. The process id and tick count spread parallel runs
            // apart, and each further try moves on by 131 plus the ticks that passed. The first
            // successful bind sets port_, which ends the loop.
            int port = 20000 + int((GetCurrentProcessId() * 7 + GetTickCount() + tries * 131) % 20000);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = WinApi.htons(uint16_t(port));
            a.sin_addr.s_addr = WinApi.inet_addr("127.0.0.1");
            if (WinApi.bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port_ = port;
        }
        WinApi.listen(listener_, 8);
        // The thread starts in the constructor body, after the socket listens and when every
        // member exists. stop_, mutex_ and routes_ are declared after thread_, so starting it in
        // an initializer would let Serve use them before they are constructed.
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: stop_ and Release() end a held connection within about 10 ms, closing the
    // listener makes a blocked accept() fail so that Serve returns, and then join() can finish.
    // Destroying a thread that is still joinable would terminate the process.
    ~LoopbackServer() {
        stop_ = true;
        Release();
        WinApi.closesocket(listener_);
        thread_.join();
    }
    // May be called while the server runs. A request already being answered keeps its copy, and
    // the next one sees the new route.
    void Set(const std::string& path, Route r) {
        std::lock_guard<std::mutex> g(mutex_);
        routes_[path] = std::move(r);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string LastRequest() {
        std::lock_guard<std::mutex> g(mutex_);
        return last_;
    }
    // Nothing sets released_ back to false, so after this call later holdOpen routes of the same
    // server are not held either.
    void Release() { released_ = true; }

private:
    // Serves one connection from accept to close before taking the next, so a held route delays
    // the requests behind it.
    void Serve() {
        while (!stop_) {
            SOCKET c = WinApi.accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            size_t headEnd = std::string::npos;
            size_t want = 0;
            for (;;) {
                // A request is complete when the head, its 4-byte blank-line mark and the
                // announced body are in. A request without Content-Length leaves want at 0 and
                // ends with its head; a 7-byte POST body needs headEnd + 11 bytes.
                if (headEnd != std::string::npos && request.size() >= headEnd + 4 + want) break;
                int got = WinApi.recv(c, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, size_t(got));
                if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    // The match is case-sensitive and has to lie inside the head, so the same
                    // words in a body do not count. The 16 is the length of "Content-Length: ",
                    // and atoi stops at the line end.
                    size_t at = request.find("Content-Length: ");
                    if (at != std::string::npos && at < headEnd) want = size_t(atoi(request.c_str() + at + 16));
                }
            }
            // The route is copied under the lock so that sending and holding run without it.
            // Otherwise Set() and LastRequest() would block the test for as long as a connection
            // is held.
            Route r;
            {
                std::lock_guard<std::mutex> g(mutex_);
                last_ = request;
                // The path stands between the first two spaces, and the lookup drops the query:
                // "GET /data/file.bin?x=1 HTTP/1.1" finds the route "/data/file.bin".
                size_t s = request.find(' '), e = request.find(' ', s + 1);
                std::string path = s == std::string::npos ? "" : request.substr(s + 1, e - s - 1);
                auto it = routes_.find(path.substr(0, path.find('?')));
                r = it != routes_.end() ? it->second : Route{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""};
            }
            // The first "\r\n" ends the last header line and the second makes the blank line,
            // which is why a route's head must not end in a line break.
            std::string out = r.head + "\r\n\r\n" + r.body;
            WinApi.send(c, out.data(), int(out.size()), 0);
            // 2000 waits of 10 ms give the 20-second limit, so a test that fails before Release()
            // cannot hang the run.
            for (int i = 0; r.holdOpen && !released_ && i < 2000; ++i) Sleep(10);
            WinApi.shutdown(c, SD_BOTH);
            WinApi.closesocket(c);
        }
    }
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    // Written by the test's thread and read by Serve without the mutex, hence atomic.
    std::atomic<bool> stop_{false}, released_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::string last_;
};

struct Report {
    std::string message, location, detail;
};
// The error routine installed in SetUp captures nothing, so it reaches the running fixture's list
// through this pointer.
std::vector<Report>* g_reports = nullptr;

// extra is appended directly behind the length, so added header lines have to begin with "\r\n"
// and must not end with one.
LoopbackServer::Route Ok(const std::string& body, const std::string& extra = "") {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + extra, body};
}

class HttpDownloadTest : public ::testing::Test {
protected:
    // Settings are saved before they are changed, for TearDown to restore. The folder is deleted
    // here too, because files left by an interrupted run could satisfy the checks on downloaded
    // content.
    void SetUp() override {
        g_reports = &reports_;
        saved_ = SetStateErrorRoutine([](bool, std::string m, std::string l, std::string d) {
            g_reports->push_back({m, l, d});
        });
        savedIni_ = g_GameIni;
        g_GameIni.Proxy = "NO";
        savedTestPlay_ = TestPlay;
        TestPlay = 0;
        g_VariableStore.Reset();
        ResetDownloadState();
        folder_ = GetProgramFolderW() + L"dltest\\";
        DeleteTree(folder_);
    }
    // The abort comes first because a running download still points at busy_, a member of this
    // fixture. g_reports is cleared after the old error routine is back, since the test's routine
    // would write through a null pointer.
    void TearDown() override {
        AbortDownload();
        ResetDownloadState();
        SetStateErrorRoutine(saved_);
        g_GameIni = savedIni_;
        TestPlay = savedTestPlay_;
        g_reports = nullptr;
        DeleteTree(folder_);
    }
    // folder must end in a backslash, as "*" and the entry names are appended directly. Skipping
    // "." and ".." keeps the recursion from re-entering the folder or climbing to its parent; the
    // continue still runs FindNextFileW. The search handle is closed before the folder is removed,
    // because an open one can keep it in place. A missing folder is harmless.
    static void DeleteTree(const std::wstring& folder) {
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW((folder + L"*").c_str(), &d);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring n = d.cFileName;
                if (n == L"." || n == L"..") continue;
                if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) DeleteTree(folder + n + L"\\");
                else DeleteFileW((folder + n).c_str());
            } while (FindNextFileW(h, &d));
            FindClose(h);
        }
        RemoveDirectoryW(folder.c_str());
    }
    // Polls as the frame step does until the download ended; the words
    // seen while it ran are kept.
    bool RunToEnd(int timeoutMs = 15000) {
        // t counts the sleeps and not the clock: the default allows 3000 polls, which last longer
        // than 15 seconds when polls are slow.
        for (int t = 0; t < timeoutMs; t += 5) {
            PollDownload();
            // The return comes before the recording, so the final words are not in seen_; tests
            // read them from DownloadProgress directly.
            if (!DownloadBusy()) return true;
            seen_.push_back(std::vector<int32_t>(DownloadProgress, DownloadProgress + 6));
            Sleep(5);
        }
        return false;
    }
    // The download gets the address of busy_, which it sets to 1 at the start and 0 at the end
    // unless the word is moved.
    bool Start(const std::string& url, const std::string& target, int variable = 0, bool noFile = false,
               bool post = false, const std::string& postText = "") {
        return StartDownload(url, target, noFile, variable, &busy_, post, postText, false);
    }
    // GoogleTest builds a new fixture for each test, so each one gets its own server, port and
    // routes and starts with busy_ at 0.
    LoopbackServer server_;
    std::vector<Report> reports_;
    StateErrorRoutine saved_ = nullptr;
    GameIniSettings savedIni_;
    uint8_t savedTestPlay_ = 0;
    std::wstring folder_;
    int32_t busy_ = 0;
    std::vector<std::vector<int32_t>> seen_;
};

// The i / 253 term breaks the 256-byte period that i * 31 alone would have: byte 0 is 0 but byte
// 256 is 1. A lost or repeated 4096-byte block therefore changes the content, and the zero bytes
// expose code that treats the data as a C string.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 31 + i / 253) & 0xFF);
    return s;
}

TEST_F(HttpDownloadTest, FileArrivesWithItsExactBytesAndProgress) {
    std::string body = Bytes(300000);
    server_.Set("/data/file.bin", Ok(body));
    // The target ends in a slash, so the file takes its name from the URL, without the query.
    // Neither dltest nor its sub folder exists yet; the download has to create both.
    ASSERT_TRUE(Start(server_.Url("/data/file.bin?x=1"), "dltest/sub/"));
    EXPECT_EQ(busy_, 1);
    EXPECT_TRUE(DownloadBusy());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(busy_, 0);
    EXPECT_EQ(ReadWholeFile(folder_ + L"sub\\file.bin"), body);
    EXPECT_EQ(GetFileAttributesW((GetProgramFolderW() + L"file.bin_tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    // Word 0 holds the bytes received, word 1 the announced length and word 5 the outcome, which
    // is 1 for success and -1 for failure.
    EXPECT_EQ(DownloadProgress[0], 300000);
    EXPECT_EQ(DownloadProgress[1], 300000);
    EXPECT_EQ(DownloadProgress[5], 1);
    EXPECT_EQ(DownloadHttpStatus(), 200);
    EXPECT_TRUE(reports_.empty());
    // A second download works at once, into an explicitly named file.
    server_.Set("/a.txt", Ok("second"));
    ASSERT_TRUE(Start(server_.Url("/a.txt"), "dltest/named.txt"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ReadWholeFile(folder_ + L"named.txt"), "second");
}

// A URL ending in a slash would give the file name index.htm, so that is the name checked for
// absence.
TEST_F(HttpDownloadTest, ResponseTextReachesItsVariableWithoutAFile) {
    server_.Set("/t/", Ok("line one\nline two"));
    ASSERT_TRUE(Start(server_.Url("/t/"), "dltest/", 3000004, true));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(GetStringVariable(3000004), "line one\nline two");
    EXPECT_EQ(GetFileAttributesW((folder_ + L"index.htm").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Both zip tests pass -2 in place of a variable number and a target without a trailing slash; the
// target is then the folder to unpack into.
TEST_F(HttpDownloadTest, ZipResponsesAreExtractedIntoTheTargetFolder) {
    zip_test::ZipBuilder z;
    z.Add("maps/one.txt", "first", true);
    z.Add("two.txt", "second");
    z.Add("../outside.txt", "never");
    server_.Set("/pack.zip", Ok(z.Bytes()));
    ASSERT_TRUE(Start(server_.Url("/pack.zip"), "dltest/unpacked", -2));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(DownloadProgress[5], 1);
    EXPECT_EQ(ReadWholeFile(folder_ + L"unpacked\\maps\\one.txt"), "first");
    EXPECT_EQ(ReadWholeFile(folder_ + L"unpacked\\two.txt"), "second");
    EXPECT_EQ(GetFileAttributesW((folder_ + L"outside.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((GetProgramFolderW() + L"pack.zip_tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HttpDownloadTest, TheBusyWordFollowsItsOwner) {
    server_.Set("/w.txt", Ok("w"));
    ASSERT_TRUE(Start(server_.Url("/w.txt"), "dltest/"));
    int32_t moved = 1;
    MoveDownloadBusyWord(&busy_, &moved);   // the waiting interpreter moved
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(moved, 0);
    // Still the 1 written at the start: after the move the finish goes to the new word alone.
    EXPECT_EQ(busy_, 1);
    ASSERT_TRUE(Start(server_.Url("/w.txt"), "dltest/"));
    MoveDownloadBusyWord(&busy_, nullptr);   // ... or is gone: nothing is written
    // 7 is neither the start value 1 nor the end value 0, so a stray write would show.
    busy_ = 7;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(busy_, 7);
}

// The text between the two tags becomes the content type, what follows the end tag becomes the
// body, and what stands before the first tag is not sent.
TEST_F(HttpDownloadTest, PostSendsTheBodyWithItsContentType) {
    server_.Set("/post.cgi", Ok("ok"));
    ASSERT_TRUE(Start(server_.Url("/post.cgi"), "dltest/", 3000001, true, true,
                      "dropped<<CONTENT>>application/json<<CONTENT_END>>{\"a\":1}"));
    ASSERT_TRUE(RunToEnd());
    std::string request = server_.LastRequest();
    EXPECT_EQ(request.rfind("POST /post.cgi ", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos) << request;
    // The body {"a":1} is 7 bytes long. The server has read it whole before it answers, so it is
    // complete once the download has ended.
    EXPECT_EQ(request.substr(request.size() - 7), "{\"a\":1}");
    EXPECT_EQ(request.find("dropped"), std::string::npos);
}

// A complete 404 answer fails without an error report, while a connection that closes 4000 bytes
// short of its announced 5000 is reported once.
TEST_F(HttpDownloadTest, FailuresEndWithStatusMinusOneAndLeaveNoFiles) {
    struct Case {
        const char* name;
        LoopbackServer::Route route;
        bool reported;
    } cases[] = {
        {"404", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3", "no!"}, false},
        {"closed early", {"HTTP/1.1 200 OK\r\nContent-Length: 5000", Bytes(1000)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports_.clear();
        server_.Set("/f.bin", c.route);
        ASSERT_TRUE(Start(server_.Url("/f.bin"), "dltest/f.bin"));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(busy_, 0);
        EXPECT_EQ(DownloadProgress[5], -1);
        EXPECT_EQ(GetFileAttributesW((folder_ + L"f.bin").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesW((GetProgramFolderW() + L"f.bin_tmp").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(reports_.size(), c.reported ? 1u : 0u);
    }
    // The HTTP status belongs to the last response, so it reads 200 here although that transfer
    // failed.
    EXPECT_EQ(DownloadHttpStatus(), 200);
}

TEST_F(HttpDownloadTest, ALengthThatUnderstatesTheBodyNeverOverrunsAndNoLengthWorks) {
    // More bytes than announced: only the announced bytes count.
    server_.Set("/over.bin", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close", Bytes(50000)});
    ASSERT_TRUE(Start(server_.Url("/over.bin"), "dltest/"));
    ASSERT_TRUE(RunToEnd());
    std::string got = ReadWholeFile(folder_ + L"over.bin");
    // Two outcomes are accepted: success with exactly the first 10 bytes, or failure with nothing
    // in the target.
    if (DownloadProgress[5] == 1) EXPECT_EQ(got, Bytes(10));
    else EXPECT_EQ(got, "");
    // No length at all: read to the end of the connection.
    server_.Set("/nolen.bin", {"HTTP/1.1 200 OK\r\nConnection: close", Bytes(20000)});
    // The first download's polls may have recorded its length of 10, which would fail the check on
    // word 1 below.
    seen_.clear();
    ASSERT_TRUE(Start(server_.Url("/nolen.bin"), "dltest/"));
    ASSERT_TRUE(RunToEnd());
    for (auto& words : seen_) EXPECT_TRUE(words[1] == -1 || words[1] == 0) << words[1];   // no length: -1
    EXPECT_EQ(ReadWholeFile(folder_ + L"nolen.bin"), Bytes(20000));
    EXPECT_EQ(DownloadProgress[5], 1);
}

TEST_F(HttpDownloadTest, AbortMidTransferLeavesNoPartialFileAndANewDownloadStarts) {
    // 8192 of the announced 1000000 bytes arrive and then the connection stays open, so progress
    // passes 4096 but the download cannot finish before the abort.
    LoopbackServer::Route slow{"HTTP/1.1 200 OK\r\nContent-Length: 1000000", Bytes(8192), true};
    server_.Set("/slow.bin", slow);
    ASSERT_TRUE(Start(server_.Url("/slow.bin"), "dltest/slow.bin"));
    for (int t = 0; t < 10000 && DownloadProgress[0] < 4096; t += 5) {
        PollDownload();
        Sleep(5);
    }
    EXPECT_GE(DownloadProgress[0], 4096);
    EXPECT_FALSE(Start(server_.Url("/slow.bin"), "dltest/other.bin"));   // busy
    // Closing the request ends the worker's read on Windows; where it does
    // not, the wait is bounded and the worker finishes alone.
    DWORD before = GetTickCount();
    AbortDownload();
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to 0 in
    // between.
    EXPECT_LT(GetTickCount() - before, 2500u);
    EXPECT_FALSE(DownloadBusy());
    EXPECT_EQ(busy_, 0);
    EXPECT_EQ(DownloadProgress[5], -1);
    // Under Wine the worker's read outlives the abort's wait: it ends when
    // the server lets go, and the worker then removes its partial file, in
    // its own time on a busy machine.
    server_.Release();
    const std::wstring target = folder_ + L"slow.bin", partial = GetProgramFolderW() + L"slow.bin_tmp";
    test_support::WaitUntil([&] {
        return GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesW(partial.c_str()) == INVALID_FILE_ATTRIBUTES;
    });
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(partial.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(reports_.empty());
    // The server's one thread can take this request because Release() ended the hold on the slow
    // connection. Without that the download might wait up to 20 seconds.
    server_.Set("/after.txt", Ok("after"));
    ASSERT_TRUE(Start(server_.Url("/after.txt"), "dltest/"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ReadWholeFile(folder_ + L"after.txt"), "after");
}

// A refused target still makes Start return true, with no download running and busy_ untouched.
// False stands for a download already running or a URL that cannot be used.
TEST_F(HttpDownloadTest, UnsafeTargetsAndUrlsWithoutAFileName) {
    for (const char* target : {"../x.txt", "C:/x.txt", "/x.txt", "dltest/../../x", "\\\\server\\x", "con.txt"}) {
        SCOPED_TRACE(target);
        reports_.clear();
        busy_ = 0;
        TestPlay = 1;
        EXPECT_TRUE(Start(server_.Url("/f.bin"), target));
        EXPECT_FALSE(DownloadBusy());
        EXPECT_EQ(busy_, 0);
        EXPECT_EQ(reports_.size(), 1u);
        TestPlay = 0;
        EXPECT_TRUE(Start(server_.Url("/f.bin"), target));
        // The list was not cleared after the test-play call, so a count still at 1 means that this
        // call added nothing.
        EXPECT_EQ(reports_.size(), 1u);   // silent outside test play
    }
    reports_.clear();
    // TestPlay is 0 here, so unlike a refused target, a bad URL is reported outside test play as
    // well.
    EXPECT_FALSE(Start("nourl", "dltest/"));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].detail, "URL : nourl");
    EXPECT_FALSE(DownloadBusy());
}

// A URL whose last element names a device ("aux.txt" opens the AUX device
// in every folder) still gives a file in the target folder.
TEST_F(HttpDownloadTest, AUrlNamingADeviceGivesAFileInTheTargetFolder) {
    for (const char* name : {"nul", "aux.txt", "COM1.dat"}) {
        SCOPED_TRACE(name);
        server_.Set(std::string("/files/") + name, Ok("data"));
        ASSERT_TRUE(Start(server_.Url(std::string("/files/") + name), "dltest/"));
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(DownloadProgress[5], 1);
        // An underscore goes in front of the whole name, extension included: "aux.txt" becomes
        // "_aux.txt".
        EXPECT_EQ(ReadWholeFile(folder_ + L"_" + Utf8ToWide(name)), "data");
    }
}

// The name is what follows the last slash once the query is cut, so the slashes in "?c=/d/e" do
// not count. An empty name or ".." becomes index.htm, a bare host gives its own name, backslashes
// and colons turn into underscores, and a URL without a scheme gives an empty name.
TEST_F(HttpDownloadTest, FileNamesFromUrls) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/a/b.zip", "b.zip"}, {"http://h/a/", "index.htm"}, {"http://h/a/b.txt?c=/d/e", "b.txt"},
        {"https://h", "h"}, {"/x", ""}, {"x", ""}, {"http://h/a\\..\\..\\evil", "a_.._.._evil"},
        {"http://h/..", "index.htm"}, {"http://h/a:b", "a_b"},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadFileNameFromUrl(c.url), c.name) << c.url;
    std::string type, body;
    SplitPostText("a=1&b=2", &type, &body);
    EXPECT_EQ(type, "application/x-www-form-urlencoded");
    EXPECT_EQ(body, "a=1&b=2");
    // With the tags in the wrong order the content type falls back to the form default.
    SplitPostText("<<CONTENT_END>>x<<CONTENT>>text/plain", &type, &body);
    EXPECT_EQ(type, "application/x-www-form-urlencoded");
}

} // namespace

namespace {

// Uses no fixture, so it restores DataFolderPath itself. The ASSERT stands before the change and
// the other checks after the restore, so a failure cannot leave the path altered for later tests.
TEST(MergeDownloadFolder, ReachesADataFolderWhoseNameTheSystemCodePageCannotHold) {
    // No system code page holds Devanagari: a game kept under such a folder
    // name must still get what its earlier downloads left.
    ScratchFolder scratch;
    const std::wstring data = scratch / L"\u0915\u093f\\";
    // CreateDirectoryW makes one level at a time, so parents come first. Map is not created in the
    // data folder itself: the merge has to do that.
    CreateDirectoryW(data.c_str(), nullptr);
    CreateDirectoryW((data + L"_NetDownloadData").c_str(), nullptr);
    CreateDirectoryW((data + L"_NetDownloadData\\Map").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(data + L"_NetDownloadData\\Map\\a.mps", "map"));
    const std::string saved = DataFolderPath;
    DataFolderPath = Narrow(data.substr(0, data.size() - 1)) + "/";
    MergeDownloadFolder();
    DataFolderPath = saved;
    EXPECT_EQ(ReadWholeFile(data + L"Map\\a.mps"), "map");
    EXPECT_EQ(GetFileAttributesW((data + L"_NetDownloadData").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace

namespace {

TEST_F(HttpDownloadTest, ZipResponsesReachATargetFolderWhoseNameTheSystemCodePageCannotHold) {
    zip_test::ZipBuilder z;
    z.Add("maps/one.txt", "first", true);
    server_.Set("/pack.zip", Ok(z.Bytes()));
    // The target is given as UTF-8: the bytes E0 A4 95 and E0 A4 BF are U+0915 and U+093F, the
    // same name the check below spells as wide characters.
    ASSERT_TRUE(Start(server_.Url("/pack.zip"), "dltest/\xE0\xA4\x95\xE0\xA4\xBF", -2));   // Devanagari "ki"
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(DownloadProgress[5], 1);
    EXPECT_EQ(ReadWholeFile(folder_ + L"\u0915\u093f\\maps\\one.txt"), "first");
}

} // namespace

namespace {

// The worker's last read (the one that finds the end) waits for the gate;
// the poll hook opens it and waits until the worker has gone, so the
// worker ends between a poll's two steps.
HANDLE g_atEnd = nullptr, g_gate = nullptr;
decltype(&::InternetReadFile) g_realRead = nullptr;

// Runs on the worker's thread. A successful read of 0 bytes is how InternetReadFile marks the end
// of the data, so reads that bring data pass straight through. The result is handed on unchanged,
// and the 20-second limit frees the worker if the gate stays shut.
BOOL WINAPI ReadThatWaitsAtTheEnd(HINTERNET request, LPVOID buffer, DWORD size, LPDWORD got) {
    BOOL ok = g_realRead(request, buffer, size, got);
    if (ok && *got == 0) {
        SetEvent(g_atEnd);
        WaitForSingleObject(g_gate, 20000);
    }
    return ok;
}

TEST_F(HttpDownloadTest, AWorkerEndingWhileAPollRunsStillPublishesItsFinish) {
    // The platform table is bound before its read function is saved, and the replacement goes in
    // before Start so that the worker uses it.
    ASSERT_TRUE(BindDownloadPlatform());
    g_realRead = g_DownloadPlatform.InternetReadFile;
    // Both are manual-reset events that start unset; once the gate is open it stays open for any
    // later read at the end.
    g_atEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_DownloadPlatform.InternetReadFile = &ReadThatWaitsAtTheEnd;
    server_.Set("/end.txt", Ok("the end"));
    ASSERT_TRUE(Start(server_.Url("/end.txt"), "dltest/", 3000002, true));
    EXPECT_EQ(WaitForSingleObject(g_atEnd, 20000), WAIT_OBJECT_0);
    // The hook removes itself first, so it acts in one poll. It then opens the gate and waits for
    // the worker to exit before the poll goes on.
    g_DownloadPollHook = [](HANDLE worker) {
        g_DownloadPollHook = nullptr;
        SetEvent(g_gate);
        WaitForSingleObject(worker, 20000);
    };
    PollDownload();
    bool ended = RunToEnd();
    g_DownloadPollHook = nullptr;
    // The cleanup precedes ASSERT_TRUE(ended), which leaves the test on failure and would keep the
    // replaced function in place for later tests. Setting the gate again frees a worker still
    // waiting if the hook did not run.
    g_DownloadPlatform.InternetReadFile = g_realRead;
    SetEvent(g_gate);
    CloseHandle(g_atEnd);
    CloseHandle(g_gate);
    ASSERT_TRUE(ended);
    EXPECT_EQ(GetStringVariable(3000002), "the end");
    EXPECT_EQ(busy_, 0);
    EXPECT_EQ(DownloadProgress[5], 1);   // what a game waiting on the status sees
}

} // namespace
