#include "tabkit/writers/ascii/systems.h"

#include <cstring>

namespace tabkit::ascii {

namespace {

constexpr std::array<char, kSlack> kDashes = {'-', '-', '-', '-', '-', '-', '-', '-',
                                              '-', '-', '-', '-', '-', '-', '-', '-'};

void fill_dashes(char* at, std::size_t n) {
    if (n <= kSlack)
        std::memcpy(at, kDashes.data(), kSlack);
    else
        std::memset(at, '-', n);
}

}  // namespace

void System::place(const Slice& p) {
    const std::size_t length = wrap_.length();
    std::size_t dashes = wrap_.dashes(p.kind);
    if (!p.label.empty()) {
        above_.resize(length + dashes, ' ');
        above_ += p.label;
    }
    if (!p.rhythm.empty()) {
        below_.resize(length + dashes, ' ');
        below_ += p.rhythm;
    }
    place_mute(p, length + dashes);
    // Each row gets its dashes and the slice's width of dashes, then the
    // cell over the dashes it stands on.
    std::size_t at = length + dashes;
    std::size_t width = p.kind == Slice::BarLine ? 1 : p.width;
    make_room(at + std::max(width, kCell));
    for (std::size_t s = 0; s < lines_; s++) {
        char* row = this->row(s);
        fill_dashes(row + length, dashes + width);
        std::memcpy(row + at, p.text[s].data(), kCell);
        if (p.kind == Slice::BarLine) row[at] = '|';
    }
    wrap_.advance(p.kind, p.width);
    ends_with_bar_ = p.kind == Slice::BarLine;
}

void System::place_mute(const Slice& p, std::size_t at) {
    if (p.kind == Slice::BarLine) return;
    if (!p.muted) {
        in_mute_ = false;
        return;
    }
    if (!in_mute_) {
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
    if (!above_.empty()) above_.append(1, '\n');
    text_ += above_;
    if (!mute_.empty()) (text_ += mute_) += '\n';
    for (std::size_t s = lines_; s-- > 0;) {
        row(s)[length] = '\n';
        text_.append(row(s), length + 1);
    }
    if (!below_.empty()) (text_ += below_) += '\n';
    text_ += '\n';
}

void System::make_room(std::size_t n) {
    if (n + kSlack <= stride_) return;
    std::size_t stride = std::max(2 * stride_, n + kSlack);
    std::vector<char> bigger(lines_ * stride);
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
    in_mute_ = false;
    ends_with_bar_ = false;
}

}  // namespace tabkit::ascii
