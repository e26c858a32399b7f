// Notes printed once and copied after: a song repeats few distinct notes,
// so most of a score's notes are copies of an earlier print.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "tabkit/model/techniques.h"

namespace tabkit::musicxml {

// The text of one <note> as pugixml prints it inside a measure, keyed by
// everything the element holds: a song repeats few distinct notes, so most
// are copied from an earlier print instead of built node by node again.
struct NoteKey {
    int64_t duration = 0;
    uint8_t pitch = 0;
    uint8_t string = 0;
    uint8_t fret = 0;
    uint8_t type = 0;
    uint8_t dots = 0;
    uint8_t flags = 0;
    uint8_t staff = 0;  // index from the top, the part's count of staves above bit 4
    uint8_t key = 0;    // key_code of the key the pitch is spelled in
    uint8_t marks = 0;  // TechniqueMark bits
    const NoteTechniques* technique = nullptr;  // never cached: rare, and each its own
    bool operator==(const NoteKey&) const = default;
};

enum NoteFlag : uint8_t {
    kRest = 1,
    kInChord = 2,
    kTieStop = 4,
    kTieStart = 8,
    kTriplet = 16,
    kTupletStart = 32,
    kTupletStop = 64,
};

// Caps the printed notes kept: a song with unusually many distinct notes
// starts over rather than growing without bound.
constexpr size_t kMaxPrintedNotes = 4096;

// Printed notes by key, open addressing over a power-of-two table: a
// lookup for every note written is most of what a repeated note costs, and
// a general map spends it on a division and a walk through a list.
class PrintedNotes {
  public:
    size_t size() const { return texts_.size(); }

    const std::string* find(const NoteKey& key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.text == kEmpty) return nullptr;
            if (slot.key == key) return &texts_[slot.text];
        }
    }

    // The text for a key not yet held, empty until the caller fills it;
    // valid until the next insert or clear.
    std::string& insert(const NoteKey& key) {
        if (2 * (texts_.size() + 1) > slots_.size()) grow();
        size_t i = home(key);
        while (slots_[i].text != kEmpty) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = {key, uint32_t(texts_.size())};
        return texts_.emplace_back();
    }

    void clear() {
        slots_.clear();
        texts_.clear();
    }

    // Copies into known the notes it lacks, while it has room.
    void share_with(PrintedNotes& known) const {
        for (const Slot& slot : slots_) {
            if (known.size() >= kMaxPrintedNotes) return;
            if (slot.text != kEmpty && known.find(slot.key) == nullptr)
                known.insert(slot.key) = texts_[slot.text];
        }
    }

  private:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    static constexpr size_t kFirstSlots = 256;

    struct Slot {
        NoteKey key;
        uint32_t text = kEmpty;  // index into texts_
    };

    size_t home(const NoteKey& k) const {
        const uint64_t packed = uint64_t(k.pitch) | uint64_t(k.string) << 8 |
                                uint64_t(k.fret) << 16 | uint64_t(k.type) << 24 |
                                uint64_t(k.dots) << 32 | uint64_t(k.flags) << 40 |
                                uint64_t(k.staff) << 48 | uint64_t(k.key) << 56;
        const uint64_t h =
            (packed ^ uint64_t(k.duration) * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> (64 - std::countr_zero(slots_.size())));
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max(kFirstSlots, 2 * old.size()), Slot{});
        for (const Slot& slot : old) {
            if (slot.text == kEmpty) continue;
            size_t i = home(slot.key);
            while (slots_[i].text != kEmpty) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string> texts_;
};

// Notes the threads print beyond the known ones, shared under a lock: a
// thread asks only for a note new to it, which is seldom, and each such note
// is then built once rather than once on every thread.
class LateNotes {
  public:
    // Copies the note's text into `into` if some thread printed it.
    bool copy(const NoteKey& key, std::string& into) {
        std::lock_guard<std::mutex> hold(lock_);
        const std::string* text = notes_.find(key);
        if (text == nullptr) return false;
        into = *text;
        return true;
    }

    void add(const NoteKey& key, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        if (notes_.size() < kMaxPrintedNotes && notes_.find(key) == nullptr)
            notes_.insert(key) = text;
    }

  private:
    std::mutex lock_;
    PrintedNotes notes_;
};

}  // namespace tabkit::musicxml
