/*
 * Lays slices side by side in equally long rows of one buffer and appends each finished system to
 * the output text. Placing a slice takes its position from wrap_, writes the cells, and only then
 * advances wrap_, so buffer and counted length stay in step. BarFlow decides when a system ends;
 * the old one must be appended before clear resets the rows and the lines around them.
 */
#include "tabkit/writers/ascii/systems.h"

#include <cstring>

namespace tabkit::ascii {

namespace {

constexpr std::array<char, kSlack> kDashes = {'-', '-', '-', '-', '-', '-', '-', '-',
                                              '-', '-', '-', '-', '-', '-', '-', '-'};

// Up to 16 dashes go down as one block of 16, so the row needs that slack and whatever follows the
// dashes must be written afterwards.
void fill_dashes(char* at, std::size_t n) {
    if (n <= kSlack)
        std::memcpy(at, kDashes.data(), kSlack);
    else
        std::memset(at, '-', n);
}

}  // namespace

void System::place(const Slice& p) {
    const std::size_t length = wrap_.length();
    const std::size_t dashes = wrap_.dashes(p.kind);
    const std::size_t at = length + dashes;
    if (!p.label.empty()) above_.put(at, p.label);
    if (!p.rhythm.empty()) below_.put(at, p.rhythm);
    if (p.kind != Slice::BarLine) {
        if (p.muted)
            place_mute(p, at);
        else
            in_mute_ = false;
    }
    // Each row gets its dashes and the slice's width of dashes, then the
    // cell over the dashes it stands on. In locals: the rows' writes could
    // otherwise be the system's own fields, for all the compiler knows.
    const std::size_t width = p.kind == Slice::BarLine ? 1 : p.width;
    if (at + std::max(width, kCell) + kSlack > stride_) make_room(at + std::max(width, kCell));
    const std::size_t stride = stride_, lines = lines_, n = dashes + width;
    char* const first = rows_.data();
    char* row = first + length;
    // With one dash and a width of 2, n is 3: 16 dashes and a 12-character cell are written, but
    // the length grows by 3, and the next slice overwrites the excess.
    if (n <= kSlack) {
        for (std::size_t s = 0; s < lines; s++, row += stride) {
            std::memcpy(row, kDashes.data(), kSlack);
            std::memcpy(row + dashes, p.text[s].data(), kCell);
        }
    } else {
        for (std::size_t s = 0; s < lines; s++, row += stride) {
            std::memset(row, '-', n);
            std::memcpy(row + dashes, p.text[s].data(), kCell);
        }
    }
    if (p.kind == Slice::BarLine)
        for (std::size_t s = 0; s < lines; s++) first[s * stride + at] = '|';
    wrap_.advance(p.kind, p.width);
    ends_with_bar_ = p.kind == Slice::BarLine;
}

void System::place_mute(const Slice& p, std::size_t at) {
    if (!in_mute_) {
        // A run starting at offset 10 with width 4 reads PM--; with width 1, PM still takes two
        // characters.
        mute_.resize(at, ' ');
        mute_ += "PM";
        in_mute_ = true;
    }
    if (mute_.size() < at + p.width) mute_.resize(at + p.width, '-');
}

void System::finish_system() {
    if (wrap_.empty()) return;
    std::size_t length = wrap_.length();
    if (!ends_with_bar_) {
        make_room(length + wrap_.closing());
        for (std::size_t s = 0; s < lines_; s++) {
            fill_dashes(row(s) + length, wrap_.spacing());
            row(s)[length + wrap_.spacing()] = kSplitMark;
        }
        length += wrap_.closing();
    }
    if (!above_.empty()) (text_ += above_.view()) += '\n';
    if (!mute_.empty()) (text_ += mute_) += '\n';
    // Row 0 is the lowest string, so the rows go out in reverse.
    for (std::size_t s = lines_; s-- > 0;) {
        row(s)[length] = '\n';
        text_.append(row(s), length + 1);
    }
    if (!below_.empty()) (text_ += below_.view()) += '\n';
    text_ += '\n';
}

void System::make_room(std::size_t n) {
    if (n + kSlack <= stride_) return;
    std::size_t stride = std::max(2 * stride_, n + kSlack);
    std::vector<char> bigger(lines_ * stride);
    // Only the counted length is carried over, so room must be made before a slice is written.
    for (std::size_t s = 0; s < lines_; s++)
        std::memcpy(bigger.data() + s * stride, row(s), wrap_.length());
    rows_ = std::move(bigger);
    stride_ = stride;
}

void System::clear(bool continued) {
    wrap_.restart();
    make_room(wrap_.length());
    for (std::size_t s = 0; s < lines_; s++) {
        std::memcpy(row(s), names_[s].data(), names_[s].size());
        row(s)[names_[s].size()] = continued ? kSplitMark : '|';
    }
    above_.clear();
    below_.clear();
    mute_.clear();
    // A mute that continues gets a fresh PM on the new system.
    in_mute_ = false;
    ends_with_bar_ = false;
}

}  // namespace tabkit::ascii
