// Test helper: sets the engine's message language for one test and puts the
// old value back when the test ends, whatever the outcome.
#pragma once
#include "engine/shell/engine_globals.h"
#include <atomic>

class MessageLanguageScope {
public:
    explicit MessageLanguageScope(int language) : saved_(Get()) { Set(language); }
    ~MessageLanguageScope() { Set(saved_); }
    MessageLanguageScope(const MessageLanguageScope&) = delete;
    MessageLanguageScope& operator=(const MessageLanguageScope&) = delete;

    // Atomic, like the lookups' own read, so a test may switch languages
    // while another thread looks up.
    static void Set(int language) {
        std::atomic_ref<int>(MessageLanguage).store(language, std::memory_order_relaxed);
    }
    static int Get() { return std::atomic_ref<int>(MessageLanguage).load(std::memory_order_relaxed); }

private:
    int saved_;
};
