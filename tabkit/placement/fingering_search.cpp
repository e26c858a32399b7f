#include "tabkit/placement/fingering_search.h"

#include "tabkit/placement/fingering_phrases.h"

namespace tabkit::fingering {

Ringing ringing_at(const Notes& notes, const Kept& kept, const ShapeList& shapes, Tick onset) {
    Ringing out{};
    uint8_t still = 0;  // bit i: kept note i still sounds
    for (int i = 0; i < kept.count; ++i) {
        const Note& n = notes[kept.note[i]];
        if (n.start + Tick(n.length) > onset) still = uint8_t(still | 1u << i);
    }
    if (still == 0) return out;
    for (size_t k = 0; k < shapes.size(); ++k)
        for (int i = 0; i < kept.count; ++i)
            if (still >> i & 1) out[k] = uint8_t(out[k] | 1u << shapes[k].string[i]);
    return out;
}

uint32_t cheapest(const std::vector<State>& states) {
    uint32_t best = 0;
    for (uint32_t i = 1; i < states.size(); ++i)
        if (states[i].cost < states[best].cost) best = i;
    return best;
}

namespace {

struct ColumnRecord {
    Kept kept;
    ShapeList shapes;
    std::vector<State> states;
};

// The columns whose shape is not settled yet, oldest first. Records are
// reused, so their vectors keep their capacity.
class Pending {
  public:
    ColumnRecord& push() {
        if (size_ == records_.size()) grow();
        ColumnRecord& r = records_[(head_ + size_) & mask_];
        ++size_;
        r.kept = Kept{};
        r.shapes.count = 0;
        r.states.clear();
        return r;
    }
    ColumnRecord& at(size_t i) { return records_[(head_ + i) & mask_]; }
    size_t size() const { return size_; }
    void pop_front(size_t n) {
        head_ = (head_ + n) & mask_;
        size_ -= n;
    }

  private:
    void grow() {
        std::vector<ColumnRecord> bigger(std::max<size_t>(16, records_.size() * 2));
        for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(at(i));
        records_ = std::move(bigger);
        mask_ = records_.size() - 1;
        head_ = 0;
    }
    std::vector<ColumnRecord> records_;  // a power of two of them, so a mask wraps the ring
    size_t mask_ = 0;
    size_t head_ = 0, size_ = 0;
};

// The search on one thread, column after column.
class Placer {
  public:
    Placer(const Notes& notes, const FingeringOptions& o, std::vector<Placement>& out)
        : notes_(notes), prep_(notes, o), step_(o), out_(out) {
        ColumnRecord& start = pending_.push();  // one state: no shape, no hand yet
        start.shapes.count = 1;                 // no shape
        start.states.push_back(State{});
    }

    void add(Column column, int box) {
        ColumnRecord& cur = pending_.push();
        prep_.prepare(column, cur.kept, cur.shapes, out_.data());
        const ColumnRecord& before = pending_.at(pending_.size() - 2);
        Ringing ringing =
            ringing_at(notes_, before.kept, before.shapes, notes_[column.first].start);
        step_.advance(before.states, ringing, cur.shapes, box, cur.states);
        if (pending_.size() >= next_settle_) settle();
    }

    void finish() {
        ColumnRecord& last = pending_.at(pending_.size() - 1);
        commit_through(pending_.size() - 1, cheapest(last.states));
    }

  private:
    // Commits the oldest columns once all surviving paths run through one
    // state; looks again after twice as many columns when they do not yet.
    void settle() {
        size_t last = pending_.size() - 1;
        live_.clear();
        for (uint32_t i = 0; i < pending_.at(last).states.size(); ++i) live_.push_back(i);
        for (size_t r = last; r > 0; --r) {
            const ColumnRecord& rec = pending_.at(r);
            for (uint32_t& i : live_) i = rec.states[i].back;
            std::sort(live_.begin(), live_.end());
            live_.erase(std::unique(live_.begin(), live_.end()), live_.end());
            if (live_.size() == 1) {
                commit_through(r - 1, live_[0]);
                next_settle_ = pending_.size() + kSettleInterval;
                return;
            }
        }
        if (pending_.size() >= kMaxPending) {
            ColumnRecord& newest = pending_.at(last);
            State keep = newest.states[cheapest(newest.states)];
            commit_through(last - 1, keep.back);
            pending_.at(0).states.assign(1, keep);
            next_settle_ = pending_.size() + kSettleInterval;
            return;
        }
        next_settle_ = std::min(pending_.size() * 2, kMaxPending);
    }

    // Writes the shapes along the path ending at state `index` of record `last`
    // and drops records 0..last.
    void commit_through(size_t last, uint32_t index) {
        for (size_t r = last + 1; r-- > 0;) {
            const ColumnRecord& rec = pending_.at(r);
            const State& state = rec.states[index];
            prep_.write(rec.kept, rec.shapes[state.shape], out_.data());
            index = state.back;
        }
        pending_.pop_front(last + 1);
    }

    const Notes& notes_;
    ColumnPrep prep_;
    Stepper step_;
    std::vector<Placement>& out_;
    Pending pending_;
    size_t next_settle_ = kSettleInterval;
    std::vector<uint32_t> live_;  // scratch for settle
};

}  // namespace

std::vector<Placement> place_in_order(const Notes& notes, const std::vector<Column>& columns,
                                      const FingeringOptions& options) {
    std::vector<Placement> out(notes.size());
    const std::vector<int8_t> boxes = phrase_boxes(notes, columns, options, Neck(options));
    Placer placer(notes, options, out);
    for (size_t k = 0; k < columns.size(); ++k) {
        Column c = columns[k];
        if (c.first >= notes.size()) continue;
        c.count = uint32_t(std::min<size_t>(c.count, notes.size() - c.first));
        placer.add(c, boxes[k]);
    }
    placer.finish();
    return out;
}

}  // namespace tabkit::fingering
