// One step of the playable search: its fast path over packed keys against
// its general one, on random states and shapes.

#include "tabkit/placement/fingering_search.h"

#include <gtest/gtest.h>

#include <vector>

#include "seeded_rng.h"

namespace tabkit::fingering {
namespace {

Shape random_shape(Rng& rng) {
    Shape s;
    s.notes = int8_t(rng.between(0, 4));
    s.top_string = s.notes == 0 ? -1 : int8_t(rng.between(0, kStrings - 1));
    s.strings = uint8_t(rng.below(256));
    s.opens = int8_t(s.notes == 0 ? 0 : rng.between(0, s.notes));
    if (s.notes > s.opens) {  // fretted: the hand has up to a span's places
        s.low = int8_t(rng.between(1, 20));
        s.high = int8_t(s.low + rng.between(0, 5));
    }
    s.top_fret = s.top_string < 0 ? 0 : int8_t(rng.chance(20) ? 0 : rng.between(1, 24));
    s.cost = rng.between(0, 300);
    return s;
}

// States as a column leaves them, in runs of one shape and its top note,
// hands before the first fretted column among them; and some whose top note
// is not their shape's, so that nothing rests on it.
std::vector<State> random_states(Rng& rng, const ShapeList& before) {
    std::vector<State> states(size_t(rng.between(1, 40)));
    for (State& s : states) {
        s.shape = uint8_t(rng.below(int(before.size())));
        const Shape& shape = before[s.shape];
        s.cost = rng.between(0, 4000);
        s.hand = int8_t(rng.between(-1, 22));
        s.top = shape.top_string;
        s.top_fret = shape.top_fret;
        if (rng.chance(10)) s.top = int8_t(rng.between(-1, kStrings - 1));
        if (rng.chance(10)) s.top_fret = int8_t(rng.between(0, 24));
    }
    return states;
}

bool same(const State& a, const State& b) {
    return a.cost == b.cost && a.back == b.back && a.shape == b.shape && a.hand == b.hand &&
           a.top == b.top && a.top_fret == b.top_fret;
}

TEST(Stepper, PackedKeysFindWhatTheGeneralSearchFinds) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Rng rng{seed};
        FingeringOptions options;
        options.max_span = rng.between(2, 6);
        if (rng.chance(25)) options.position = rng.between(1, 12);
        ShapeList before, shapes;
        before.count = uint8_t(rng.between(1, kShapesPerColumn));
        shapes.count = uint8_t(rng.between(1, kShapesPerColumn));
        for (size_t k = 0; k < before.size(); ++k) before.shape[k] = random_shape(rng);
        for (size_t k = 0; k < shapes.size(); ++k) shapes.shape[k] = random_shape(rng);
        Ringing ringing{};
        if (rng.chance(50))
            for (uint8_t& r : ringing) r = uint8_t(rng.below(256));
        const std::vector<State> from = random_states(rng, before);
        const int box = rng.chance(30) ? rng.between(1, 15) : 0;

        std::vector<State> packed;
        Stepper(options).advance(from, ringing, shapes, box, packed);
        // A last state far dearer than the rest, with a hand one of them has:
        // it wins nothing and adds no state, but the costs no longer fit
        // packed keys, so the step takes its general path.
        std::vector<State> spread = from;
        spread.push_back(from[0]);
        spread.back().cost += int64_t(1) << 24;
        std::vector<State> general;
        Stepper(options).advance(spread, ringing, shapes, box, general);

        ASSERT_EQ(packed.size(), general.size());
        for (size_t i = 0; i < packed.size(); ++i)
            EXPECT_TRUE(same(packed[i], general[i])) << "state " << i;
    }
}

}  // namespace
}  // namespace tabkit::fingering
