#include "engine/messages/localize.h"
#include "data/text_encoding.h"
#include "engine/messages/message_table.h"
#include "engine/shell/engine_globals.h"
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kRingSize = 30;
const char kAbsentText[] = "<ERROR STRING>";
const wchar_t kAbsentTextW[] = L"<ERROR STRING>";

// Both languages are kept side by side and never rebuilt, so a language
// change only chooses the other column: no text handed out is ever freed.
class MessageIndex {
public:
    struct Entry {
        const wchar_t* wide[2];   // [0] Japanese, [1] English
        std::string utf8[2];
        std::string key8;
    };

    MessageIndex() {
        std::unordered_map<std::wstring_view, size_t> slotOfKey;
        slotOfKey.reserve(kMessageRowCount);
        entries_.reserve(kMessageRowCount);
        for (size_t i = 0; i < kMessageRowCount; ++i) {
            const MessageRow& row = kMessageRows[i];
            auto [it, added] = slotOfKey.try_emplace(row.key, entries_.size());
            if (added) entries_.emplace_back();
            // A later row of the same key replaces the earlier texts.
            Entry& e = entries_[it->second];
            e.wide[0] = row.japanese ? row.japanese : row.key;
            e.wide[1] = row.english ? row.english : row.key;
        }
        // The views below point into entries_, which no longer grows.
        byWide_.reserve(entries_.size());
        byUtf8_.reserve(entries_.size());
        for (const auto& [key, slot] : slotOfKey) {
            Entry& e = entries_[slot];
            e.key8 = WideToUtf8(std::wstring(key));
            for (int column = 0; column < 2; ++column) e.utf8[column] = WideToUtf8(e.wide[column]);
            byWide_.emplace(key, &e);
        }
        for (const Entry& e : entries_) byUtf8_.emplace(e.key8, &e);
    }

    const Entry* Find(std::wstring_view key) const {
        auto it = byWide_.find(key);
        return it == byWide_.end() ? nullptr : it->second;
    }
    const Entry* Find(std::string_view key) const {
        auto it = byUtf8_.find(key);
        return it == byUtf8_.end() ? nullptr : it->second;
    }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::wstring_view, const Entry*> byWide_;
    std::unordered_map<std::string_view, const Entry*> byUtf8_;
};

const MessageIndex& Index() {
    static const MessageIndex index;   // built once, also under concurrent first calls
    return index;
}

// 0 Japanese, 1 English. The main thread may change the language while the
// download worker looks up; the read is atomic so the worker sees either value.
int Column() {
    return std::atomic_ref<int>(MessageLanguage).load(std::memory_order_relaxed) == 0 ? 0 : 1;
}

struct ResultRing {
    std::array<std::string, kRingSize> slots;
    int index = 0;   // slot of the latest result; the first result lands in slot 1
};

// Each thread gets its own ring on its first found lookup. Rings are never
// freed, so a text that an ended worker passed to the main thread stays
// readable. A ring is not handed back when its thread ends: that would run
// code at thread exit, under the system's loader lock, where taking a lock
// can deadlock. The engine looks up messages from its main thread and from
// the download worker, so this costs one small ring per worker thread.
ResultRing* NewRing() {
    static std::mutex lock;
    static std::vector<std::unique_ptr<ResultRing>>* all = new std::vector<std::unique_ptr<ResultRing>>;
    std::lock_guard<std::mutex> guard(lock);
    all->push_back(std::make_unique<ResultRing>());
    return all->back().get();
}

const char* CopyIntoRing(const std::string& text) {
    thread_local ResultRing* own = nullptr;   // trivially destroyed: nothing runs at thread exit
    if (!own) own = NewRing();
    ResultRing& ring = *own;
    ring.index = (ring.index + 1) % kRingSize;
    std::string& slot = ring.slots[ring.index];
    slot.assign(text);
    return slot.c_str();
}

const char* Narrow(const MessageIndex::Entry* entry) {
    return entry ? CopyIntoRing(entry->utf8[Column()]) : kAbsentText;
}

const wchar_t* Wide(const MessageIndex::Entry* entry) {
    return entry ? entry->wide[Column()] : kAbsentTextW;
}

} // namespace

const char* LocalizeText(std::wstring key) { return Narrow(Index().Find(std::wstring_view(key))); }

const wchar_t* LocalizeTextW(std::wstring key) { return Wide(Index().Find(std::wstring_view(key))); }

const char* LocalizeText(const char* japanese) {
    return japanese ? Narrow(Index().Find(std::string_view(japanese))) : kAbsentText;
}

const wchar_t* LocalizeTextW(const char* japanese) {
    return japanese ? Wide(Index().Find(std::string_view(japanese))) : kAbsentTextW;
}
