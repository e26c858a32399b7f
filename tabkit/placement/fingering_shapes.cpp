#include "tabkit/placement/fingering_shapes.h"

#include <algorithm>
#include <optional>

namespace tabkit::fingering {
namespace {

// Notes matched to strings of their own, grown a note at a time (augmenting
// paths). A failed add leaves the matching as it was.
class StringMatch {
  public:
    explicit StringMatch(int strings) : strings_(strings) {}
    bool add(uint8_t reach) {
        if (count_ == strings_) return false;
        reach_[count_] = reach;
        uint8_t seen = 0;
        if (!augment(count_, seen)) return false;
        ++count_;
        return true;
    }
    bool full() const { return count_ == strings_; }

  private:
    bool augment(int note, uint8_t& seen) {
        for (int s = 0; s < strings_; ++s) {
            uint8_t bit = uint8_t(1u << s);
            if (!(reach_[note] & bit) || (seen & bit)) continue;
            seen = uint8_t(seen | bit);
            if (owner_[s] < 0 || augment(owner_[s], seen)) {
                owner_[s] = note;
                return true;
            }
        }
        return false;
    }
    std::array<uint8_t, kStrings> reach_{};
    std::array<int, kStrings> owner_{-1, -1, -1, -1, -1, -1, -1, -1};
    int strings_;
    int count_ = 0;
};

// Lowest pitch first, so shapes are enumerated from the bass up (equal
// pitches in note order). Insertion: a note a string at most.
void sort_by_pitch(const Notes& notes, Kept& kept) {
    auto before = [&](int a, int b) {
        uint8_t pa = notes[kept.note[a]].pitch, pb = notes[kept.note[b]].pitch;
        return pa != pb ? pa < pb : kept.note[a] < kept.note[b];
    };
    for (int i = 1; i < kept.count; ++i)
        for (int j = i; j > 0 && before(j, j - 1); --j) {
            std::swap(kept.note[j], kept.note[j - 1]);
            std::swap(kept.reach[j], kept.reach[j - 1]);
        }
}

// The placement of a note before its column is written: unplaced, and why
// when no string holds it. out is null in a search whose results are not kept.
void reset(Placement& p, uint8_t reach, int pitch, const Neck& neck) {
    p = Placement{};
    if (reach == 0) p.reason = neck.reason(pitch);
}

// Most columns fit whole, and then no order of keeping matters.
std::optional<Kept> keep_all(const Notes& notes, Column column, const Neck& neck, Placement* out) {
    Kept kept;
    StringMatch match(neck.strings);
    for (uint32_t i = column.first; i < column.first + column.count; ++i) {
        uint8_t reach = neck.reach(notes[i].pitch);
        if (out) reset(out[i], reach, notes[i].pitch, neck);
        if (reach == 0) continue;
        if (!match.add(reach)) return std::nullopt;
        kept.note[size_t(kept.count)] = i;
        kept.reach[size_t(kept.count)] = reach;
        ++kept.count;
    }
    sort_by_pitch(notes, kept);
    return kept;
}

}  // namespace

Kept keep_single(const Notes& notes, uint32_t i, const Neck& neck, Placement* out) {
    Kept kept;
    uint8_t reach = neck.reach(notes[i].pitch);
    if (out) reset(out[i], reach, notes[i].pitch, neck);
    if (reach == 0) return kept;
    kept.note[0] = i;
    kept.reach[0] = reach;
    kept.count = 1;
    return kept;
}

// Chooses the notes to keep when the strings cannot hold them all: the highest,
// the lowest, then from the top down one note of each pitch class not yet held,
// then the rest from the top down (equal pitches in note order). A note is kept
// only while every kept note still has a string of its own, so no note is left
// out that a free string could hold. Sets the reason of every note left out.
Kept keep_notes(const Notes& notes, Column column, const Neck& neck, std::vector<uint32_t>& order,
                std::vector<char>& tried, Placement* out) {
    if (std::optional<Kept> all = keep_all(notes, column, neck, out)) return *all;
    order.clear();
    for (uint32_t i = column.first; i < column.first + column.count; ++i) {
        uint8_t reach = neck.reach(notes[i].pitch);
        if (out) reset(out[i], reach, notes[i].pitch, neck);  // keep_all stopped part way
        if (reach != 0) order.push_back(i);
    }
    // Highest pitch first; equal pitches in note order.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return notes[a].pitch != notes[b].pitch ? notes[a].pitch > notes[b].pitch : a < b;
    });

    Kept kept;
    StringMatch match(neck.strings);
    tried.assign(order.size(), 0);
    uint16_t classes = 0;  // bit p: pitch class p is held
    auto attempt = [&](size_t k) {
        if (tried[k]) return;
        tried[k] = 1;
        uint8_t pitch = notes[order[k]].pitch;
        uint8_t reach = neck.reach(pitch);
        if (!match.add(reach)) return;
        kept.note[kept.count] = order[k];
        kept.reach[kept.count] = reach;
        ++kept.count;
        classes = uint16_t(classes | 1u << (pitch % 12));
    };
    if (!order.empty()) {
        attempt(0);
        size_t lowest = order.size() - 1;
        while (lowest > 0 && notes[order[lowest - 1]].pitch == notes[order.back()].pitch) --lowest;
        attempt(lowest);
    }
    for (size_t k = 0; k < order.size() && !match.full(); ++k)
        if (!(classes & 1u << (notes[order[k]].pitch % 12))) attempt(k);
    for (size_t k = 0; k < order.size() && !match.full(); ++k) attempt(k);

    sort_by_pitch(notes, kept);
    return kept;
}

int open_weight(FingeringOptions::Open open) {
    switch (open) {
    case FingeringOptions::Open::Prefer: return kOpenPrefer;
    case FingeringOptions::Open::Avoid: return kOpenAvoid;
    case FingeringOptions::Open::Neutral: break;
    }
    return 0;
}

void ShapeSearch::run(const Kept& kept, std::vector<Shape>& shapes) {
    kept_ = &kept;
    shapes_ = &shapes;
    shapes.clear();
    if (kept.count == 0) {
        shapes.push_back(Shape{});
        return;
    }
    hold_span_ = true;
    step(0, 0, 0, 0);
    if (shapes.empty()) {  // no shape within the span: the narrowest will do
        hold_span_ = false;
        step(0, 0, 0, 0);
    }
    std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.low < b.low;
    });
    if (shapes.size() > kShapesPerColumn) shapes.resize(kShapesPerColumn);
}

void ShapeSearch::step(int i, uint8_t used, int low, int high) {
    if (i == kept_->count) return finish(low, high);
    int pitch = notes_[kept_->note[i]].pitch;
    for (int s = 0; s < neck_.strings; ++s) {
        uint8_t bit = uint8_t(1u << s);
        if (!(kept_->reach[i] & bit) || (used & bit)) continue;
        int fret = neck_.fret(pitch, s);
        int l = low, h = high;
        if (fret > 0) {
            l = l == 0 ? fret : std::min(l, fret);
            h = std::max(h, fret);
            if (hold_span_ && h - l + 1 > max_span_) continue;
        }
        current_[i] = int8_t(s);
        step(i + 1, uint8_t(used | bit), l, h);
    }
}

void ShapeSearch::finish(int low, int high) {
    Shape shape;
    shape.string = current_;
    shape.low = int8_t(low);
    shape.high = int8_t(high);
    shape.top_string = current_[kept_->count - 1];
    shape.top_fret =
        int8_t(neck_.fret(notes_[kept_->note[kept_->count - 1]].pitch, shape.top_string));
    shape.notes = int8_t(kept_->count);
    for (int i = 0; i < kept_->count; ++i)
        shape.strings = uint8_t(shape.strings | 1u << current_[i]);
    for (int i = 0; i < kept_->count; ++i)
        if (notes_[kept_->note[i]].pitch == neck_.base[current_[i]]) {
            shape.cost += open_weight_;
            ++shape.opens;
        }
    if (shape.notes == 1 && shape.fretted() && shape.top_string == neck_.strings - 1)
        shape.cost += kLineOnTopString;
    if (shape.fretted()) {
        int covered = high - low + 1;
        shape.cost += int32_t(kSpanPerFret * (high - low));
        if (covered > max_span_) shape.cost += int32_t(kWidePerFret * (covered - max_span_));
    }
    // Open strings cost by where the hand is, known only in the search: a
    // shape with them does not stand in for a fretted one at the same fret.
    auto same = std::find_if(shapes_->begin(), shapes_->end(), [&](const Shape& s) {
        return s.low == low && (s.opens > 0) == (shape.opens > 0);
    });
    if (same == shapes_->end())
        shapes_->push_back(shape);
    else if (shape.cost < same->cost)
        *same = shape;
}

}  // namespace tabkit::fingering
