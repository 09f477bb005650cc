// The Windows functions of downloads and of opening a web page, in one
// table bound at run time (WinINet from "wininet.dll", ShellExecuteA from
// the shell), so tests can replace a function with a fake. Included only
// by the download module and its tests.
#pragma once
#include <windows.h>
#include <wininet.h>
#include <shellapi.h>

struct DownloadPlatform {
    decltype(&::InternetOpenA) InternetOpenA;
    decltype(&::InternetCrackUrlA) InternetCrackUrlA;
    decltype(&::InternetConnectA) InternetConnectA;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA;
    decltype(&::HttpSendRequestA) HttpSendRequestA;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA;
    decltype(&::InternetReadFile) InternetReadFile;
    decltype(&::InternetCloseHandle) InternetCloseHandle;
    decltype(&::ShellExecuteA) ShellExecuteA;
};

// The table; null slots until BindDownloadPlatform. Tests overwrite slots
// after binding.
extern DownloadPlatform g_DownloadPlatform;
// Binds the slots that are still null; false when WinINet is missing.
bool BindDownloadPlatform();

// Tests only: called by a poll of a running download between looking at
// the worker and publishing the progress, with the worker's thread, so a
// test can let the worker end at exactly that point. Null in the program.
extern void (*g_DownloadPollHook)(HANDLE worker);
