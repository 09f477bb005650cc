// The choice of the library's text formats from the system's OEM code
// page: the one part of the character-code layer that asks Windows.
#include "core/char_code.h"
#include "core/win_api.h"

namespace DuZiz {

int SetupCharCodeFromSystem() {
    if (TextEncoding.fontCharsetId != 0) return 0;
    EnsureWindowsApi();
    TextEncoding.wideFormat = 1200;
    int oem = WinApi.GetOEMCP ? int(WinApi.GetOEMCP()) : 932;
    switch (oem) {
    case 936: case 949: case 950: case 1252: case 32764:
        ChooseCharEncoding(oem);
        break;
    default:
        ChooseCharEncoding(932);
        break;
    }
    return 0;
}

} // namespace DuZiz
