// The program's command line: split into tokens at blanks outside double
// quotes, then the options Test_Of_Main, Use_Debug_Window, -f, -basic and
// -basic2 taken from the tokens. Pure functions over text.
#pragma once
#include <string>
#include <vector>

struct CommandLineOptions {
    bool testPlay = false;
    bool debugWindow = false;
    std::string dataFolder;      // with "/" appended; empty when not given
    std::string basicFolder1;    // -basic, with "/" appended
    std::string basicFolder2;    // -basic2, with "/" appended
};

// A double quote toggles quoting and is dropped; runs of blanks give no
// empty tokens. Bytes pass through unchanged.
std::vector<std::string> SplitCommandLine(const std::string& raw);

CommandLineOptions ParseCommandLineTokens(const std::vector<std::string>& tokens);

// True when an extra basic-data folder may be used: no ":" and no "..".
bool IsAllowedBasicFolder(const std::wstring& folder);
