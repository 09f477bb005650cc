// The download command (code 260): opens a web page in the system's
// browser, or hands an HTTP request to the engine's downloader, which
// runs it on its worker thread and writes the result into the game
// folder or a string variable. What the command reaches of the shell goes
// through one table, so tests record the calls instead of starting a
// browser or a transfer. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct DownloadCommandLinks {
    bool (*startDownload)(const std::string& url, const std::string& target, bool noFile, int variable,
                          int32_t* busy, bool post, const std::string& postText, bool convert);
    void (*setOrigin)(int mapEvent, int commonEvent, int mapNumber);
    void (*openInBrowser)(const std::string& url);
};

extern DownloadCommandLinks g_DownloadCommandLinks;
const DownloadCommandLinks& DefaultDownloadCommandLinks();
