// A track's tab as systems: lines as long as the width allows, a bar kept
// whole on one system where it fits, split with a mark at both ends where
// it does not.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tabkit/model/tuning.h"
#include "tabkit/writers/ascii.h"
#include "tabkit/writers/ascii/slices.h"

namespace tabkit::ascii {

// Rows are written past their end by up to this much: a slice's dashes and
// cells are copied in blocks of fixed size.
constexpr std::size_t kSlack = 16;
constexpr char kSplitMark = '~';  // where a bar too wide for a system goes on to the next

// The length of a system's lines as slices are added, apart from their
// text: System follows it, and the width pass of a large track runs it
// alone to find where systems begin.
class Wrap {
  public:
    explicit Wrap(const AsciiOptions& o, std::size_t start)
        : spacing_(std::size_t(std::max(1, o.spacing))),
          width_(std::size_t(std::max(0, o.width))),
          start_(start),
          length_(start) {}

    // Characters the slice adds: its dashes and its text.
    std::size_t need(Slice::Kind kind, std::size_t width) const {
        return dashes(kind) + (kind == Slice::BarLine ? 1 : width);
    }
    // A bar line, or the mark of a split bar, after the last slice.
    std::size_t closing() const { return spacing_ + 1; }
    bool fits(std::size_t n) const { return length_ + n <= width_; }
    bool fits_empty(std::size_t n) const { return start_ + n <= width_; }
    void restart() {
        length_ = start_;
        slices_ = 0;
    }
    // Dashes before the slice.
    std::size_t dashes(Slice::Kind kind) const { return kind == Slice::Rest ? 0 : spacing_; }
    void advance(Slice::Kind kind, std::size_t width) {
        length_ += need(kind, width);
        slices_++;
    }
    std::size_t length() const { return length_; }
    std::size_t spacing() const { return spacing_; }
    bool empty() const { return slices_ == 0; }

  private:
    std::size_t spacing_;
    std::size_t width_;
    std::size_t start_;  // past the string names and their bar line
    std::size_t length_;
    std::size_t slices_ = 0;
};

// Bar by bar, where systems start: a bar's slices are held until its closing
// bar line; the bar goes on the system when it fits, else on a new one, and
// a bar wider than a system of its own is split where its slices reach the
// width, each split marked at both ends. Item is what the sink places (a
// Slice, or only its kind and width); the sink has place(item) and
// new_system(item, continued), called before item starts a new system.
template <class Item, class Sink>
class BarFlow {
  public:
    BarFlow(Wrap& wrap, Sink& sink, bool continued)
        : wrap_(wrap), sink_(sink), splitting_(continued) {}

    void slice(const Item& item) {
        if (splitting_) return place_split(item);
        held_.push_back(item);
        need_ += wrap_.need(item.kind, item.width);
        if (wrap_.fits_empty(need_ + wrap_.closing())) return;
        // Wider than a system: the bar is split, from a system of its own.
        if (!wrap_.empty()) sink_.new_system(held_.front(), false);
        splitting_ = true;
        for (const Item& h : held_) place_split(h);
        held_.clear();
        need_ = 0;
    }

    void bar_line(const Item& item) {
        if (!splitting_ && !held_.empty()) {
            if (!wrap_.empty() && !wrap_.fits(need_ + wrap_.closing()))
                sink_.new_system(held_.front(), false);
            for (const Item& h : held_) sink_.place(h);
        }
        sink_.place(item);
        held_.clear();
        need_ = 0;
        splitting_ = false;
    }

    // The slices of a bar the run stops inside: the run ends where that bar
    // was split, so they go on as a split bar does, from a system of its own.
    void end() {
        if (held_.empty()) return;
        if (!splitting_ && !wrap_.empty()) sink_.new_system(held_.front(), false);
        splitting_ = true;
        for (const Item& h : held_) place_split(h);
        held_.clear();
        need_ = 0;
    }

  private:
    void place_split(const Item& item) {
        if (!wrap_.empty() && !wrap_.fits(wrap_.need(item.kind, item.width) + wrap_.closing()))
            sink_.new_system(item, true);
        sink_.place(item);
    }

    Wrap& wrap_;
    Sink& sink_;
    bool splitting_;
    std::vector<Item> held_;
    std::size_t need_ = 0;
};

// A line above or below a system's rows: texts at their places, spaces
// between them, copied in blocks of fixed size as the rows' cells are.
class TextLine {
  public:
    template <std::size_t N>
    void put(std::size_t at, const ShortText<N>& text) {
        if (at + N + kSlack > chars_.size())
            chars_.resize(std::max(2 * chars_.size(), at + N + kSlack));
        char* chars = chars_.data();
        for (std::size_t i = size_; i < at; i += kSlack)
            std::memcpy(chars + i, kSpaces.data(), kSlack);
        std::memcpy(chars + at, text.data(), N);
        size_ = at + text.size();
    }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {chars_.data(), size_}; }
    void clear() { size_ = 0; }

  private:
    static constexpr std::array<char, kSlack> kSpaces = [] {
        std::array<char, kSlack> spaces{};
        spaces.fill(' ');
        return spaces;
    }();
    std::vector<char> chars_;
    std::size_t size_ = 0;
};

// One system being filled: a line a string, the label line above them and
// the rhythm line below. The string lines are rows of one buffer, all as
// long as each other. A finished system is appended to text.
class System {
  public:
    System(std::string& text, const AsciiOptions& o, const Tuning& tuning, bool continued)
        : text_(text),
          names_(string_labels(tuning)),
          lines_(names_.size()),
          wrap_(o, names_[0].size() + 1),
          flow_(wrap_, *this, continued) {
        stride_ = std::max(std::size_t(std::max(0, o.width)), names_[0].size() + 1) + 4 * kSlack;
        rows_.resize(lines_ * stride_);
        clear(continued);
    }
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    void add(const Slice& p) {
        if (p.kind == Slice::BarLine)
            flow_.bar_line(p);
        else
            flow_.slice(p);
    }

    // Ends the run: its last slices, then the system.
    void finish() {
        flow_.end();
        finish_system();
    }

    // BarFlow's sink.
    void new_system(const Slice&, bool continued) {
        finish_system();
        clear(continued);
    }
    void place(const Slice& p);

  private:
    // PM over a run of palm-muted onsets, dashes to the end of the last; a
    // bar line inside the run keeps it going, anything else ends it. For a
    // muted slice at at.
    void place_mute(const Slice& p, std::size_t at);

    // Appends the system, the split mark when it stops inside a bar, and a blank line.
    void finish_system();

    char* row(std::size_t s) { return rows_.data() + s * stride_; }

    // Keeps room for rows of length n and the slack written past them.
    void make_room(std::size_t n);
    // A system that goes on with a split bar starts with the split mark.
    void clear(bool continued);

    std::string& text_;
    std::vector<std::string> names_;
    std::size_t lines_;
    Wrap wrap_;
    BarFlow<Slice, System> flow_;
    std::vector<char> rows_;
    std::size_t stride_ = 0;
    TextLine above_;
    TextLine below_;
    std::string mute_;  // the PM line, empty without palm mutes
    bool in_mute_ = false;
    bool ends_with_bar_ = false;
};

}  // namespace tabkit::ascii
