// Message lookup: every text the engine shows or logs is written in
// Japanese and passed through here; the English text comes back when the
// message language is English.
#pragma once

const char* LocalizeText(const char* japanese);
const wchar_t* LocalizeTextW(const char* japanese);
