// Until the message table is filled every text passes through unchanged.
#include "engine/messages/localize.h"
#include "data/text_encoding.h"
#include <mutex>
#include <string>

const char* LocalizeText(const char* japanese) { return japanese ? japanese : ""; }

const wchar_t* LocalizeTextW(const char* japanese) {
    static std::mutex lock;
    static std::wstring ring[30];
    static int next = 0;
    std::lock_guard<std::mutex> guard(lock);
    std::wstring& slot = ring[next];
    next = (next + 1) % 30;
    slot = Utf8ToWide(LocalizeText(japanese));
    return slot.c_str();
}
