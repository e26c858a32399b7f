// Fret placement, the line buffer, block rendering and the chord namer.

#include <algorithm>
#include <array>
#include <cstring>

#include "core_fixture.h"

namespace {

using Layout = CoreTest;

void tune(int16_t t, int16_t tr) {
    std::memcpy(note_vect, orig_note_vect, sizeof note_vect);
    if (t == 1) tune_dropd();
    if (t == 2) tune_openg();
    if (t == 3) tune_dmodal();
    transpose = tr;
    tune_transpose();
}

// The placement rule in its plainest form: widen the reach around the hand
// one fret at a time, strings in order, frets upward; the first fit wins.
// insert_note makes the same choice without the loop.
int16_t search_frets_by_radius(int16_t note, int16_t* string, int16_t* fret) {
    for (int r = 0; r < SEARCH_RADIUS; r++)
        for (int s = last_string - STRINGS; s <= last_string + STRINGS - 1; s++) {
            if (s < 0 || s > STRINGS - 1) continue;
            for (int f = last_fret - r; f <= last_fret + r - 1; f++)
                if (f >= 0 && f <= HIGHEST_FRET && note_vect[s] + f == note) {
                    *string = int16_t(s);
                    *fret = int16_t(f);
                    return 1;
                }
        }
    return 0;
}

TEST_F(Layout, Tunings) {
    const struct {
        int16_t tuning, transpose;
        std::array<int16_t, 6> want;
    } cases[] = {
        {0, 0, {76, 71, 67, 62, 57, 52}},  {1, 0, {76, 71, 67, 62, 57, 50}},
        {2, 0, {74, 71, 67, 62, 55, 50}},  {3, 0, {74, 69, 67, 62, 57, 50}},
        {0, 2, {74, 69, 65, 60, 55, 50}},  {2, 2, {72, 69, 65, 60, 53, 48}},
        {0, -3, {79, 74, 70, 65, 60, 55}},
    };
    for (const auto& c : cases) {
        tune(c.tuning, c.transpose);
        EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), note_vect))
            << c.tuning << " " << c.transpose;
    }
}

// The direct choice must be the widening search's choice for every note, hand and tuning.
TEST_F(Layout, DirectFretChoiceMatchesTheWideningSearch) {
    long compared = 0;
    for (int16_t t = 0; t < 4; t++)
        for (int16_t tr : {-40, -7, 0, 5, 40}) {
            tune(t, tr);
            for (int16_t s = 0; s < 6; s++)
                for (int16_t f = 0; f <= 21; f++)
                    // Beyond fret 21 of the highest string every string is out of reach.
                    for (int16_t note = note_vect[5]; note <= note_vect[0] + 25; note++) {
                        if (note == note_vect[0] || note == note_vect[1] || note == note_vect[2] ||
                            note == note_vect[3] || note == note_vect[4] || note == note_vect[5])
                            continue;  // open strings are taken before any search
                        last_string = s;
                        last_fret = f;
                        int16_t ws = -1, wf = -1;
                        int16_t found = search_frets_by_radius(note, &ws, &wf);
                        TAB_NODE tn{{-1, -1, -1, -1, -1, -1}, 0, -1, ' '};
                        int16_t placed = insert_note(&tn, note, ' ', 0);
                        ASSERT_EQ(placed, found) << note << " hand " << s << "," << f;
                        if (found) {
                            ASSERT_EQ(last_string, ws) << note << " hand " << s << "," << f;
                            ASSERT_EQ(last_fret, wf) << note << " hand " << s << "," << f;
                            ASSERT_EQ(tn.frets[ws], wf);
                        } else {
                            ASSERT_EQ(tn.info, INFO_UNPLACED);
                        }
                        compared++;
                    }
        }
    EXPECT_GT(compared, 0);
}

TEST_F(Layout, PlacementAroundTheHand) {
    const struct {
        int16_t hand_string, hand_fret, note, fit;
        int16_t want_info, want_string, want_fret;
    } cases[] = {
        {3, 0, 60, 0, INFO_NOTE, 4, 3},
        {3, 0, 67, 0, INFO_NOTE, 2, 0},  // open string
        {2, 5, 69, 0, INFO_NOTE, 2, 2},  // a fret below ties with one above: higher string
        {2, 5, 70, 0, INFO_NOTE, 2, 3},
        {2, 5, 71, 0, INFO_NOTE, 1, 0},  // open, though fret 4 lies nearer the hand
        {3, 0, 40, 0, INFO_LOW, -1, -1},
        {3, 0, 40, 1, INFO_NOTE, 5, 0},  // folded up to 52
        {3, 0, 100, 0, INFO_UNPLACED, -1, -1},
        {3, 0, 100, 1, INFO_NOTE, 0, 12},  // folded down to 88
        {3, 0, 200, 0, INFO_UNPLACED, -1, -1},
    };
    for (const auto& c : cases) {
        fit_fret = c.fit;
        last_string = c.hand_string;
        last_fret = c.hand_fret;
        TAB_NODE tn{{-1, -1, -1, -1, -1, -1}, 0, -1, ' '};
        insert_note(&tn, c.note, 'P', 7);
        EXPECT_EQ(tn.info, c.want_info) << c.note;
        if (c.want_string >= 0) {
            EXPECT_EQ(tn.frets[c.want_string], c.want_fret) << c.note;
            EXPECT_EQ(tn.channel, 7);
        } else {
            EXPECT_EQ(tn.channel, -1);
        }
        EXPECT_EQ(tn.special, 'P');
    }
}

TEST_F(Layout, ColumnLabelsAndReplacement) {
    init_line();
    TAB_NODE& c = tab[0];
    insert_note(&c, 62, ' ', 0);  // open string 3
    insert_note(&c, 64, ' ', 0);  // fret 2 of string 3 replaces it
    EXPECT_EQ(c.frets[3], 2);
    EXPECT_EQ(std::count(std::begin(c.frets), std::end(c.frets), -1), 5);

    TAB_NODE& d = tab[1];
    insert_note(&d, 40, ' ', 0);
    insert_note(&d, 60, ' ', 0);  // found by the search: the low label stays
    EXPECT_EQ(d.info, INFO_LOW);
    insert_note(&d, 57, ' ', 0);  // an open string sets the column back to a note
    EXPECT_EQ(d.info, INFO_NOTE);
}

TEST_F(Layout, InitLineLeavesTheBarColumnAlone) {
    tab_line_count = 26;
    tab[26].info = INFO_BAR;
    init_line();
    EXPECT_EQ(tab[26].info, INFO_BAR);
    EXPECT_EQ(tab[25].info, INFO_EMPTY);
    EXPECT_EQ(tab_pos, 0);
    EXPECT_EQ(last_string, 3);
    EXPECT_EQ(last_fret, 0);
}

TEST_F(Layout, BlockCells) {
    tab_line_count = 4;
    init_line();
    tab[0].info = INFO_NOTE;
    tab[0].frets[0] = 9;
    tab[0].frets[5] = 10;
    tab[0].channel = 15;
    tab[1].info = INFO_BAR;
    tab[2].info = INFO_UNPLACED;
    tab[2].special = 'W';
    tab[3].info = INFO_BAR;
    tab[3].channel = 10;
    tab_pos = 4;
    show_channel = 1;
    show_special = 1;
    eject_line();
    EXPECT_EQ(report(),
              "-9-| |-?---|\r\n"
              "---| |-----|\r\n"
              "---| |-----|\r\n"
              "---| |-----|\r\n"
              "---| |-----|\r\n"
              "-10| |-----|\r\n"
              " F        A \r\n"
              "       W    \r\n"
              "\r\n");
}

TEST_F(Layout, BadLabelStopsTheBlock) {
    init_line();
    tab[0].info = INFO_NOTE;
    tab[1].info = 7;
    tab_pos = 2;
    eject_line();
    EXPECT_EQ(error_log(), std::vector<std::string>{"Unknown internal info label 7."});
    EXPECT_EQ(report(), "---");
}

// A fret of more than two digits is never placed, but a column handed one
// widens its own line alone, also up to a bad label.
TEST_F(Layout, WideFretsWidenTheirLine) {
    init_line();
    tab[0].info = INFO_NOTE;
    tab[0].frets[0] = 100;
    tab[0].frets[1] = -20;
    tab[0].frets[2] = 7;
    tab[1].info = INFO_BAR;
    tab_pos = 2;
    eject_line();
    EXPECT_EQ(report(),
              "-100| |\r\n"
              "--20| |\r\n"
              "-7-| |\r\n"
              "---| |\r\n"
              "---| |\r\n"
              "---| |\r\n"
              "\r\n");

    std::size_t first_block = report().size();
    init_line();
    tab[0].info = INFO_NOTE;
    tab[0].frets[0] = 123;
    tab[1].info = 7;
    tab_pos = 2;
    eject_line();
    EXPECT_EQ(error_log(), std::vector<std::string>{"Unknown internal info label 7."});
    EXPECT_EQ(report().substr(first_block), "-123");
}

TEST_F(Layout, ChordNames) {
    const struct {
        std::vector<int16_t> notes;
        const char* want;
    } cases[] = {
        {{60, 64, 79}, " C "},     {{60, 64, 67, 71}, " C7"},  {{60, 63, 67, 71}, "Cm7"},
        {{60, 63, 67, 70}, "   "}, {{60, 64}, "   "},          {{60, 64, 67, 62}, "   "},
        {{61, 64, 68}, "Cm#"},     {{61, 64, 68, 72}, "Cm#7"}, {{57, 60, 64}, " Am"},
    };
    for (const auto& c : cases) {
        init_chords();
        TAB_NODE tn{{-1, -1, -1, -1, -1, -1}, INFO_NOTE, 0, ' '};
        // Put each note on its own string, as a fret above its open string.
        for (std::size_t i = 0; i < c.notes.size(); i++) {
            int16_t s = int16_t(5 - i);
            tn.frets[s] = int16_t(c.notes[i] - note_vect[s] + 24 * (c.notes[i] < note_vect[s]));
        }
        char buf[8];
        get_chord(&tn, buf);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(std::count(std::begin(found_chords), std::end(found_chords), 1),
                  std::strcmp(c.want, "   ") == 0 ? 0 : 1);
    }
}

TEST_F(Layout, ChordRowsOfFourCharacterNames) {
    init_line();
    show_chord = 1;
    // Cm#7 (C#, E, G#, C) and C (C, E, G).
    const int16_t chords[2][4] = {{61, 64, 68, 72}, {60, 64, 67, -1}};
    for (int col = 0; col < 2; col++)
        for (int16_t n : chords[col])
            if (n >= 0) insert_note(&tab[col], n, ' ', 0);
    tab_pos = 2;
    eject_line();
    std::string r = report();
    EXPECT_NE(r.find("\r\nCm# C \r\n  7   \r\n\r\n"), std::string::npos) << r;
}

TEST_F(Layout, ChordSection) {
    print_chords();
    EXPECT_EQ(report(), "Chords:\r\n\r\n  None.\r\n\r\n");

    std::string out = report();
    found_chords[12] = 1;
    print_chords();
    EXPECT_EQ(report().substr(out.size()),
              "Chords:\r\n\r\n"
              " Cm:\r\n"
              " |--X---\r\n"
              " |---X--\r\n"
              " |----X-\r\n"
              " |----X-\r\n"
              " |--X---\r\n"
              " |--X---\r\n"
              "\r\n\r\n");
}

TEST_F(Layout, NoteNames) {
    char buf[16];
    const struct {
        int16_t n;
        const char* want;
    } cases[] = {{0, "C0"},    {12, "C1"},   {60, "C5"},    {69, "A5"},
                 {120, "C10"}, {127, "G10"}, {128, "G#10"}, {255, "D#21"}};
    for (const auto& c : cases) EXPECT_STREQ(note_name(c.n, buf, sizeof buf), c.want);
}

}  // namespace
