// HTTP and HTTPS downloads for event commands: one download at a time on a
// worker thread, polled once per frame step. The response is stored as a
// file inside the game folder (or below the user's "My Games" folder for a
// target that begins with "<<MYGAMES>>"), extracted as a zip archive, or
// handed to a string variable. Progress is published as six words that the
// game state reads as system variables 43 to 48.
//
// StartDownload, PollDownload, AbortDownload, DropDownload,
// ResetDownloadState and MergeDownloadFolder run on the main thread. Every
// text the worker needs (paths, messages, proxy, locale) is prepared there
// before it starts; the worker touches no engine record, no text ring and
// no message step.
//
// The server is untrusted: the response is held in a buffer that grows up
// to kMaxDownloadBytes whatever Content-Length says; a longer response, a
// shorter one than announced and a failed read all fail the download. The
// name taken from the URL is cleaned of separators and reserved characters
// before it names a file. HTTPS certificates are checked.
//
// Abort closes the request (which ends a blocking call of the worker),
// waits for the worker and cleans up; a worker that does not end in time
// is left to finish alone, deletes its own temporary file and frees its
// own record.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t kDownloadNoTotal = 100000000;     // total when the server sends no length
constexpr int32_t kMaxDownloadBytes = 100000000;

// Received, total (-1 unknown), speed, elapsed seconds, remaining seconds,
// status (-1 idle or failed, 0 running, 1 finished); copied by every poll.
extern int32_t DownloadProgress[6];

// True when the request was taken (started, or refused for its target);
// false while another download is busy, and for a URL without a file name.
// `busy` (not null) is set to 1 and cleared when the download ends.
bool StartDownload(const std::string& url, const std::string& target, bool noFile, int variable, int32_t* busy,
                   bool post, const std::string& postText, bool convert);
// The expansion context of the response text: the event that asked.
void SetDownloadOrigin(int mapEvent, int commonEvent, int mapNumber);
void PollDownload();
void AbortDownload();
// For a game that is left for the title: aborts a running download and
// forgets one that has ended unpolled, so its result never reaches the
// next game.
void DropDownload();
void ResetDownloadState();
// Moves the contents of the data folder's "_NetDownloadData" folder into
// the data folder and removes it. Once at start-up.
void MergeDownloadFolder();
bool DownloadBusy();
// The caller's busy word moved (`to`) or is gone (null): the running
// download clears the word at its new place, or none.
void MoveDownloadBusyWord(int32_t* from, int32_t* to);
// The last HTTP status code (-1 before a response).
int32_t DownloadHttpStatus();

// The file name a URL gives: the last path element before any "?",
// "index.htm" for a URL ending in "/", "" when the URL has no "/" after
// its first character. Separators and reserved characters become "_".
std::string DownloadFileNameFromUrl(const std::string& url);

// The request parts of POST text: the content type and the body
// ("<<CONTENT>>type<<CONTENT_END>>body", else a form body).
void SplitPostText(const std::string& postText, std::string* contentType, std::string* body);

// Opens an http or https URL in the system's browser through the launcher.
void OpenUrlInBrowser(const std::string& url);

// Gives the game state the progress words and the abort.
void InstallDownloadLinks();
