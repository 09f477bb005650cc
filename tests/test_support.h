// Helpers shared by the test binaries: scratch folders and paths of the
// build tree as Windows sees them under Wine.
#pragma once
#include <functional>
#include <string>

namespace test_support {

// A Unix path of the build tree as a Windows path (Wine maps / to Z:).
std::wstring HostPath(const char* unixPath);

// Removes `folder` (ending in "\\") with every file and folder in it.
void RemoveTree(const std::wstring& folder);

// A fresh empty folder under the temporary folder, removed by the destructor.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name = L"kivo-test");
    ~ScratchFolder();
    const std::wstring& path() const { return path_; }   // ends in "\\"
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }
private:
    std::wstring path_;
};

// Points the user's Documents folder (as the shell reports it) at `folder`
// and puts the old setting back in the destructor.
class DocumentsFolderOverride {
public:
    explicit DocumentsFolderOverride(const std::wstring& folder);
    ~DocumentsFolderOverride();
    DocumentsFolderOverride(const DocumentsFolderOverride&) = delete;
    DocumentsFolderOverride& operator=(const DocumentsFolderOverride&) = delete;
private:
    void Set(const std::wstring& value, unsigned long type);
    void* key_ = nullptr;
    bool hadOld_ = false;
    std::wstring old_;
    unsigned long oldType_ = 0;
};

bool CopyTree(const std::wstring& from, const std::wstring& to);
std::string ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// A visible overlapped window of a plain class (DefWindowProc) at (0, 0),
// of the given outer size, for tests that need a device or a DC to draw on.
void* MakeTestWindow(int width, int height);

// Polls `done` about every millisecond until it holds or `limitMs` have
// passed, and gives its last answer. For a state another thread brings
// about on a machine that may be slow and busy: the limit lies far beyond
// any normal run and only ends a wait for something that never comes.
bool WaitUntil(const std::function<bool()>& done, unsigned limitMs = 60000);

} // namespace test_support
