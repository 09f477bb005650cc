// Command 260. Texts are prepared in the order that fixes their bytes: the
// URL is converted to the game's code page before its query is
// percent-encoded, and the POST data likewise. Only URLs that begin with
// "http://" or "https://" (exactly, in small letters) open in the browser.
#include "engine/interpreter/commands_download.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/error_report.h"
#include "engine/shell/http_download.h"
#include "engine/state/state_report.h"

namespace {

const DownloadCommandLinks kDefaults = {
    &StartDownload,
    &SetDownloadOrigin,
    &OpenUrlInBrowser,
};

constexpr int32_t kNoFileFlag = 0x1, kWaitFlag = 0x2;
constexpr int32_t kKeepUrlUtf8 = 0x2, kEncodeQuery = 0x4, kPost = 0x10, kKeepPostUtf8 = 0x20, kEncodePost = 0x40,
                  kReceiveRaw = 0x100;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

DownloadCommandLinks g_DownloadCommandLinks = kDefaults;
const DownloadCommandLinks& DefaultDownloadCommandLinks() { return kDefaults; }

bool Game_EventInterpreter::CommandDownload() {
    const EventCommand& c = *currentCommand;
    const InterpreterLinks& links = g_InterpreterLinks;
    const DownloadCommandLinks& download = g_DownloadCommandLinks;
    const bool newFormat = g_BasicGameData.utf8 != 0;
    const char* locale = LocaleNameOfCharacterSet(GameCharacterSet);
    const int32_t flags = Arg(1);
    const int32_t options = c.arguments.size() >= 4 ? Arg(3) : 0;

    std::string url = links.expandFileText(CommandString(c, 0), this);
    std::string file = ConvertTagsToTextCodes(links.expandFileText(CommandString(c, 1), this));
    int32_t* wait = (flags & kWaitFlag) ? &downloadWait : nullptr;
    int32_t variable = Arg(2);
    if (variable >= 1600000 && variable <= 1699999) variable = 15000000 + pageOrCommonEvent * 100 + variable % 100;
    if (!((options & kKeepUrlUtf8) && newFormat)) url = Utf8ToLocaleText(url, locale);
    const bool convert = !((options & kReceiveRaw) && newFormat);
    if (options & kEncodeQuery) {
        size_t q = url.find('?');
        if (q != std::string::npos) url = url.substr(0, q + 1) + UrlEncode(url.substr(q + 1));
    }
    const bool post = (options & kPost) && c.strings.size() >= 3;
    std::string postData;
    if (post) {
        postData = ConvertTagsToTextCodes(links.expandFileText(CommandString(c, 2), this));
        if (!((options & kKeepPostUtf8) && newFormat)) postData = Utf8ToLocaleText(postData, locale);
        if (options & kEncodePost) postData = UrlEncode(postData);
    }

    if (Arg(2) == -1 || Arg(2) == -4) {
        if (StartsWith(url, "http://") || StartsWith(url, "https://"))
            download.openInBrowser(url);
        else
            ReportStateError(true, LocalizeText("【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。"),
                             url, GetEventLocationText());
        return true;
    }
    if (!IsSafeRelativePath(file, 1)) {
        ReportStateError(true, LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), file,
                         GetEventLocationText());
        return true;
    }
    // The origin names the event whose response text is expanded when the
    // download ends; a refused request must not take it from the running
    // one. The response is handled on this thread, so setting it after the
    // start is in time.
    if (!download.startDownload(url, file, (flags & kNoFileFlag) != 0, variable, wait, post, postData, convert)) {
        ReportStateError(true, LocalizeText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                         CommandString(c, 0), "");
        return true;
    }
    download.setOrigin(eventId, pageOrCommonEvent, mapId);
    return true;
}
