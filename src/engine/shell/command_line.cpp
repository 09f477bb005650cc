/*
 * Cuts the raw text into tokens in one pass over its bytes and fills the options from left to
 * right, so a repeated option keeps its last folder and an unknown token is passed over.
 */
#include "engine/shell/command_line.h"

std::vector<std::string> SplitCommandLine(const std::string& raw) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (char c : raw) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

CommandLineOptions ParseCommandLineTokens(const std::vector<std::string>& tokens) {
    CommandLineOptions o;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "Test_Of_Main") {
            o.testPlay = true;
        } else if (t == "Use_Debug_Window") {
            o.debugWindow = true;
        } else if (t == "-f" || t == "-basic" || t == "-basic2") {
            if (i + 1 >= tokens.size()) continue;   // a trailing option has no folder
            // Takes the next token whatever it says: "-f -basic" makes "-basic/" the data folder.
            // t stays bound to the option itself after the step of i, so the tests below still
            // read it.
            std::string folder = tokens[++i] + "/";
            if (t == "-f") o.dataFolder = folder;
            else if (t == "-basic") o.basicFolder1 = folder;
            else o.basicFolder2 = folder;
        }
    }
    return o;
}

bool IsAllowedBasicFolder(const std::wstring& folder) {
    return folder.find(L':') == std::wstring::npos && folder.find(L"..") == std::wstring::npos;
}
