// The JSON writer. Small objects (file facts, tuning, track facts) go through
// nlohmann::ordered_json; the arrays that grow with the file (tempo map, time
// signatures, columns) are framed by hand, one element per line, and the
// columns are formatted by hand into large blocks.

#include "tabkit/writers/json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

#include "tabkit/model/harmony.h"
#include "tabkit/model/key.h"
#include "tabkit/model/meter.h"
#include "tabkit/model/tuning.h"
#include "tabkit/runtime/parallel.h"
#include "tabkit/writers/shortest.h"

namespace tabkit {

namespace {

using Json = nlohmann::ordered_json;

// Text from a file need not be UTF-8: invalid bytes become U+FFFD, never an exception.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Writes `"key": value` members of obj without the braces, so more can follow.
void write_members(std::ostream& out, const Json& obj, const char* indent, bool& first) {
    for (const auto& [key, value] : obj.items()) {
        out << (first ? "" : ",\n") << indent << dump(key) << ": " << dump(value);
        first = false;
    }
}

// An array written one element at a time: opened on the first, closed by close().
class ArrayWriter {
  public:
    ArrayWriter(std::ostream& out, const char* indent) : out_(out), indent_(indent) {}
    std::ostream& next() {
        out_ << (count_++ == 0 ? "[\n" : ",\n") << indent_;
        return out_;
    }
    void close(const char* outer_indent) {
        if (count_ == 0)
            out_ << "[]";
        else
            out_ << '\n' << outer_indent << ']';
    }

  private:
    std::ostream& out_;
    const char* indent_;
    uint64_t count_ = 0;
};

// Number formatting without locale or allocation.
class NumberText {
  public:
    template <class T>
    std::string_view operator()(T value) {
        if constexpr (std::is_floating_point_v<T>) {
            return double_text(value, buf_);
        } else {
            auto [end, ec] = std::to_chars(buf_.data(), buf_.data() + buf_.size(), value);
            assert(ec == std::errc());
            return {buf_.data(), std::size_t(end - buf_.data())};
        }
    }

  private:
    std::array<char, 32> buf_{};
};

Json file_facts(const Song& song) {
    return Json{{"name", song.file_name},
                {"type", song.type},
                {"declared_tracks", song.declared_tracks},
                {"stored_tracks", song.tracks.size()},
                {"division", song.division},
                {"title", song.title}};
}

// Strings numbered 1 (the top line of the tab) to N (its bottom line), as
// tab and scores number them.
int string_number(const Tuning& tuning, int8_t placement_string) {
    return int(tuning.strings()) - placement_string;
}

// A guitar's tuning says no more than it did before there were other
// instruments; another names its instrument, and a short string its start.
Json tuning_facts(const Tuning& tuning, int capo) {
    auto labels = string_labels(tuning);
    Json strings = Json::array();
    for (std::size_t s = tuning.strings(); s-- > 0;) {
        std::string name = labels[s];
        name.erase(name.find_last_not_of(' ') + 1);
        Json string{{"string", string_number(tuning, int8_t(s))},
                    {"name", name},
                    {"pitch", tuning.open[s]},
                    {"note", note_name(tuning.open[s])}};
        if (tuning.start_of(s) > 0) string["starts_at_fret"] = tuning.start_of(s);
        strings.push_back(std::move(string));
    }
    Json facts{{"name", tuning.name}, {"capo", capo}, {"strings", strings}};
    if (tuning.instrument != Tuning{}.instrument) facts["instrument"] = tuning.instrument;
    return facts;
}

void write_tempo_map(std::ostream& out, const Song& song) {
    ArrayWriter array(out, "    ");
    TempoCursor clock(song);
    for (const TempoChange& t : song.tempo_map) {
        Json entry{{"tick", t.tick}, {"usec_per_quarter", t.usec_per_quarter}};
        entry["seconds"] = song.division > 0 ? Json(clock.seconds_at(t.tick)) : Json(nullptr);
        array.next() << dump(entry);
    }
    array.close("  ");
}

void write_time_signatures(std::ostream& out, const Song& song) {
    ArrayWriter array(out, "    ");
    for (const TimeSignature& ts : song.time_signatures)
        array.next() << dump(
            Json{{"tick", ts.tick}, {"numerator", ts.numerator}, {"denominator", ts.denominator}});
    array.close("  ");
}

using UnplacedCounts = std::array<uint64_t, 3>;  // by Unplaced

void add_unplaced(const Placement* first, const Placement* end, UnplacedCounts& counts) {
    for (const Placement* p = first; p != end; ++p)
        if (!p->placed()) counts[std::size_t(p->reason)]++;
}

// Each track's unplaced notes counted in stretches at once: counted in the
// track's opening piece, a long track's would hold up the pieces behind it.
std::vector<UnplacedCounts> count_unplaced(const std::vector<TabTrack>& tabs) {
    std::vector<std::size_t> sizes;
    for (const TabTrack& t : tabs) sizes.push_back(t.placements.size());
    const std::vector<Stretch> stretches = stretches_of(sizes);
    std::vector<UnplacedCounts> stretch_counts(stretches.size());
    for_each_stretch(stretches, [&](std::size_t i) {
        const Placement* p = tabs[stretches[i].part].placements.data();
        add_unplaced(p + stretches[i].first, p + stretches[i].end, stretch_counts[i]);
    });
    std::vector<UnplacedCounts> counts(tabs.size());
    for (std::size_t i = 0; i < stretches.size(); ++i)
        for (std::size_t r = 0; r < 3; ++r) counts[stretches[i].part][r] += stretch_counts[i][r];
    return counts;
}

Json timed_texts_json(const std::vector<TimedText>& texts) {
    Json list = Json::array();
    for (const TimedText& t : texts) list.push_back({{"tick", t.tick}, {"text", t.text}});
    return list;
}

// The keys over a track, each with the tick it starts at.
Json keys_json(const std::vector<KeySignature>& keys) {
    Json list = Json::array();
    for (const KeySignature& k : keys)
        list.push_back({{"tick", k.tick},
                        {"name", key_name(k.key)},
                        {"fifths", k.key.fifths},
                        {"mode", k.key.minor ? "minor" : "major"}});
    return list;
}

Json track_facts(const Song& song, const TabTrack& tab, const std::vector<KeySignature>& keys,
                 const UnplacedCounts& unplaced, int capo) {
    const Track& track = *tab.track;
    Json counts = Json::object();
    for (std::size_t r = 0; r < 3; r++) counts[unplaced_name(Unplaced(r))] = unplaced[r];
    Json facts{{"number", track.number},
               {"name", track.name},
               {"instrument", track.instrument_text},
               {"program", track.program >= 0 ? Json(track.program) : Json(nullptr)},
               {"has_drums", track.has_drums()},
               {"note_count", track.notes.size()},
               {"column_count", tab.columns.size()},
               {"unplaced", counts},
               {"keys", keys_json(keys)},
               {"lyrics", timed_texts_json(track.lyrics)},
               {"key_estimated", song.key_signatures.empty()}};
    if (tab.tuning) facts["tuning"] = tuning_facts(*tab.tuning, capo);
    return facts;
}

// A short text padded to a fixed size.
struct FixedText {
    static constexpr std::size_t kSize = 64;
    std::array<char, kSize> text{};
    std::size_t size = 0;

    explicit FixedText(std::string_view s = {}) {
        assert(s.size() <= kSize);
        size = std::min(s.size(), kSize);
        std::copy_n(s.data(), size, text.begin());  // no memcpy: an empty view may hold null
    }
};

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The text of a number that mostly rises by little from one use to the
// next, as the columns' ticks and bars do: the difference is added digit by
// digit, which costs less than writing every digit again.
class RisingNumber {
  public:
    static constexpr std::size_t kMost = 20;  // digits of any uint64_t

    void set(uint64_t value) {
        if (known_ && value >= value_ && value - value_ < kNear)
            add(value - value_);
        else
            write(value);
        value_ = value;
        known_ = true;
    }
    // The digits begin here; kMost bytes may be read from it.
    const char* data() const { return digits_.data() + start_; }
    std::size_t size() const { return kEnd - start_; }

  private:
    static constexpr uint64_t kNear = 1000000;
    static constexpr std::size_t kEnd = kMost;  // the digits end here, slack after

    void write(uint64_t v) {
        std::size_t i = kEnd;
        do {
            digits_[--i] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        start_ = i;
    }
    void add(uint64_t d) {
        std::size_t i = kEnd;
        unsigned carry = 0;
        while (d != 0 || carry != 0) {
            --i;
            unsigned digit =
                (i >= start_ ? unsigned(digits_[i] - '0') : 0u) + unsigned(d % 10) + carry;
            d /= 10;
            carry = digit >= 10 ? 1 : 0;
            digits_[i] = char('0' + digit - 10 * carry);
            if (i < start_) start_ = i;
        }
    }

    std::array<char, 2 * kMost> digits_{};
    std::size_t start_ = kEnd;
    uint64_t value_ = 0;
    bool known_ = false;
};

// Text for the columns array, gathered in a block and appended to the
// piece a large block at a time: the columns are most of the document, and
// a growing string's checks on every short put cost more than the formatting.
class BlockBuffer {
  public:
    static constexpr std::size_t kSize = 1 << 15;
    static constexpr std::size_t kRoom =
        512;  // the longest piece put between two ensure_room calls

    explicit BlockBuffer(std::string& out) : out_(out) {}
    ~BlockBuffer() { flush(); }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    void ensure_room() {
        if (kSize - used_ < kRoom) flush();
    }
    void put(std::string_view text) {
        std::memcpy(block_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    template <std::size_t N>
    void put(const char (&literal)[N]) {
        put(std::string_view(literal, N - 1));
    }
    // By hand: the small numbers of every note.
    void put_int(int64_t value) {
        if (value < 0) {
            put("-");
            put_uint(uint64_t(-(value + 1)) + 1);
        } else {
            put_uint(uint64_t(value));
        }
    }
    // A note's channel, velocity, fret and mostly its length are below
    // 1000: those skip to_chars' digit count and call.
    void put_uint(uint64_t value) {
        char* at = block_.data() + used_;
        if (value < 10) {
            *at = char('0' + value);
            used_ += 1;
            return;
        }
        if (value < 100) {
            std::memcpy(at, kTwoDigits + 2 * value, 2);
            used_ += 2;
            return;
        }
        if (value < 1000) {
            *at = char('0' + value / 100);
            std::memcpy(at + 1, kTwoDigits + 2 * (value % 100), 2);
            used_ += 3;
            return;
        }
        auto [end, ec] = std::to_chars(at, block_.data() + block_.size(), value);
        assert(ec == std::errc());
        used_ = std::size_t(end - block_.data());
    }
    // Text of any length, past the block.
    void put_long(std::string_view text) {
        flush();
        out_.append(text);
    }
    void put(const RisingNumber& number) {
        std::memcpy(block_.data() + used_, number.data(), RisingNumber::kMost);
        used_ += number.size();
    }
    // A text kept in a fixed block is copied whole, which costs less than a
    // copy of its own length; the room past used_ takes the excess.
    void put(const FixedText& text) {
        std::memcpy(block_.data() + used_, text.text.data(), FixedText::kSize);
        used_ += text.size;
    }
    void flush() {
        out_.append(block_.data(), used_);
        used_ = 0;
    }

    // Puts through a pointer of its own, stored back once: after each copy
    // into the block the compiler would otherwise load used_ again, for the
    // copy could have written it for all it knows. Within the room that
    // ensure_room keeps.
    class Writer {
      public:
        explicit Writer(BlockBuffer& buffer)
            : buffer_(buffer), at_(buffer.block_.data() + buffer.used_) {}
        ~Writer() { buffer_.used_ = std::size_t(at_ - buffer_.block_.data()); }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        template <std::size_t N>
        void put(const char (&literal)[N]) {
            std::memcpy(at_, literal, N - 1);
            at_ += N - 1;
        }
        void put(std::string_view text) {
            std::memcpy(at_, text.data(), text.size());
            at_ += text.size();
        }
        void put(const RisingNumber& number) {
            const std::size_t n = number.size();
            std::memcpy(at_, number.data(), RisingNumber::kMost);
            at_ += n;
        }
        void put(const FixedText& text) {
            const std::size_t n = text.size;
            std::memcpy(at_, text.text.data(), FixedText::kSize);
            at_ += n;
        }
        void put_int(int64_t value) {
            if (value < 0) {
                *at_++ = '-';
                put_uint(uint64_t(-(value + 1)) + 1);
            } else {
                put_uint(uint64_t(value));
            }
        }
        void put_uint(uint64_t value) {
            if (value < 10) {
                *at_++ = char('0' + value);
            } else if (value < 100) {
                std::memcpy(at_, kTwoDigits + 2 * value, 2);
                at_ += 2;
            } else if (value < 1000) {
                *at_ = char('0' + value / 100);
                std::memcpy(at_ + 1, kTwoDigits + 2 * (value % 100), 2);
                at_ += 3;
            } else {
                auto [end, ec] = std::to_chars(at_, at_ + RisingNumber::kMost, value);
                assert(ec == std::errc());
                at_ = end;
            }
        }

      private:
        BlockBuffer& buffer_;
        char* at_;
    };

  private:
    std::string& out_;
    std::array<char, kSize> block_;
    std::size_t used_ = 0;
};

// The fixed text of a note up to its fret, made once a document: by
// Note::pitch `{"pitch":..,"note":".."`.
struct NoteTexts {
    std::array<FixedText, 256> pitch;

    NoteTexts() {
        for (std::size_t p = 0; p < pitch.size(); p++)
            pitch[p] = FixedText(R"({"pitch":)" + std::to_string(p) + R"(,"note":")" +
                                 note_name(int(p)) + "\"");
    }
};

// By string of one tuning: `,"string":..,"string_name":"..","fret":`.
struct StringTexts {
    std::array<FixedText, kMaxStrings> string;

    explicit StringTexts(const Tuning& tuning) {
        auto labels = string_labels(tuning);
        for (std::size_t s = 0; s < labels.size(); s++) {
            labels[s].erase(labels[s].find_last_not_of(' ') + 1);
            string[s] =
                FixedText(R"(,"string":)" + std::to_string(string_number(tuning, int8_t(s))) +
                          R"(,"string_name":")" + labels[s] + R"(","fret":)");
        }
    }
};

const char* bend_name(BendKind k) {
    switch (k) {
    case BendKind::Bend: return "bend";
    case BendKind::BendRelease: return "bend-release";
    case BendKind::PreBend: return "pre-bend";
    case BendKind::PreBendRelease: return "pre-bend-release";
    case BendKind::None: break;
    }
    return "none";
}

// A number's digits after out's text: std::to_string's string would be a
// temporary for every note that shows a technique.
template <class T>
void append_number(std::string& out, T value) {
    std::array<char, 24> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    assert(ec == std::errc());
    out.append(digits.data(), std::size_t(end - digits.data()));
}

void put_curve(std::string& out, std::span<const BendPoint> curve) {
    out += R"(,"curve":[)";
    for (std::size_t k = 0; k < curve.size(); ++k) {
        if (k > 0) out += ',';
        out += R"({"offset":)";
        append_number(out, curve[k].offset);
        out += R"(,"cents":)";
        append_number(out, curve[k].cents);
        out += '}';
    }
    out += ']';
}

// A note's techniques as the document lists them, each with what was
// measured; legato and slides between notes only where the placement put
// both notes on one string. Empty when none is shown. By hand, as the rest
// of the columns: a tab editor's file may give every note one.
void techniques_text(std::string& out, const TabTrack& tab, const NoteTechniques& t) {
    out.clear();
    auto open = [&](std::string_view type) {
        out += out.empty() ? std::string_view(R"(,"techniques":[{"type":")")
                           : std::string_view(R"(,{"type":")");
        out += type;
        out += '"';
    };
    if (t.bend != BendKind::None) {
        open("bend");
        out += R"(,"kind":")";
        out += bend_name(t.bend);
        out += R"(","cents":)";
        append_number(out, t.bend_cents);
        put_curve(out, tab.techniques.curve(t));
        out += '}';
    }
    if (t.vibrato) open("vibrato"), out += '}';
    if (legato_on_one_string(tab, t)) {
        open(t.legato == Legato::HammerOn ? "hammer-on" : "pull-off");
        out += R"(,"from_tick":)";
        append_number(out, tab.track->notes[t.from].start);
        out += '}';
    }
    if (t.slide_in != SlideIn::None) {
        open("slide-in");
        out += t.slide_in == SlideIn::FromBelow ? R"(,"from":"below"})" : R"(,"from":"above"})";
    }
    const char* direction =
        t.slide_out == SlideOut::Up ? R"(,"direction":"up")" : R"(,"direction":"down")";
    if (slide_on_one_string(tab, t)) {
        open("slide");
        out += R"(,"to_tick":)";
        append_number(out, tab.track->notes[t.to].start);
        out += direction;
        if (t.curve_size > 0) put_curve(out, tab.techniques.curve(t));
        out += '}';
    } else if (t.slide_out != SlideOut::None) {
        open("slide-out");
        out += direction;
        out += '}';
    }
    if (t.palm_mute) open("palm-mute"), out += '}';
    if (t.harmonic != Harmonic::None) {
        const Placement& p = tab.placements[t.note];
        int node = p.placed() ? natural_harmonic_node(p.fret) : -1;
        open("harmonic");
        if (node > 0) {
            out += R"(,"kind":"natural","node":)";
            append_number(out, node);
            out += '}';
        } else {
            out += R"(,"kind":"artificial"})";
        }
    }
    if (t.let_ring) open("let-ring"), out += '}';
    if (t.dead) open("dead"), out += '}';
    if (!out.empty()) out += ']';
}

// A run of one track's columns, one column a line:
// {"tick":..,"seconds":..,"bar":..,"notes":[..]}, framed as ArrayWriter
// frames. A run can start anywhere in the track: the clock comes set for its
// first column, and the array is opened by the run holding column 0.
class ColumnWriter {
  public:
    // keys: the track's, for chord names; null for none.
    ColumnWriter(std::string& out, const Song& song, const Meter& meter, const NoteTexts& texts,
                 const StringTexts& strings, TempoCursor clock,
                 const std::vector<KeySignature>* keys)
        : text_(out),
          song_(song),
          meter_(meter),
          bars_(meter),
          texts_(texts),
          strings_(strings),
          clock_(clock),
          keys_(keys) {}

    void write(const TabTrack& tab, std::size_t index) {
        const Column& col = tab.columns[index];
        const Tick tick = tab.track->notes[col.first].start;
        text_.ensure_room();
        {
            tick_.set(tick);
            const std::string_view seconds =
                song_.division > 0 ? num_(clock_.seconds_at(tick)) : "null";
            if (meter_.has_bars()) bar_.set(bars_.at(tick).number);
            BlockBuffer::Writer w(text_);
            w.put(index == 0 ? "[\n        " : ",\n        ");
            w.put(R"({"tick":)");
            w.put(tick_);
            w.put(R"(,"seconds":)");
            w.put(seconds);
            w.put(R"(,"bar":)");
            if (meter_.has_bars())
                w.put(bar_);
            else
                w.put("null");
        }
        if (keys_ != nullptr) put_chord(tab, col, tick);
        text_.put(R"(,"notes":[)");
        for (uint32_t i = col.first; i < col.first + col.count; i++) {
            text_.ensure_room();
            if (i > col.first) text_.put(",");
            put_note(tab.track->notes[i], tab.placements[i], tick);
            if (!tab.techniques.empty()) put_techniques(tab, i);
            text_.put("}");
        }
        text_.put("]}");
    }

    // Ends the array and the track's object.
    void close(const TabTrack& tab) {
        text_.ensure_room();
        text_.put(tab.columns.empty() ? "[]" : "\n      ]");
        text_.put("\n    }");
    }

  private:
    // A note of a strum gathered behind the column's first keeps its own onset.
    void put_note(const Note& n, const Placement& p, Tick column_tick) {
        BlockBuffer::Writer w(text_);
        w.put(texts_.pitch[n.pitch]);
        if (n.start != column_tick) {
            w.put(R"(,"tick":)");
            w.put_uint(n.start);
        }
        if (p.placed()) {
            w.put(strings_.string[std::size_t(p.string)]);
            w.put_int(p.fret);
        } else {
            w.put(R"(,"unplaced":")");
            w.put(std::string_view(unplaced_name(p.reason)));
            w.put("\"");
        }
        w.put(R"(,"channel":)");
        w.put_uint(n.channel + 1u);
        w.put(R"(,"velocity":)");
        w.put_uint(n.velocity);
        w.put(R"(,"length":)");
        w.put_uint(n.length);
    }

    // The chord the column sounds, spelled in the key at it; nothing when it makes none.
    void put_chord(const TabTrack& tab, const Column& col, Tick tick) {
        const std::optional<ChordSymbol> chord = column_chord(*tab.track, col);
        if (!chord) return;
        text_.put(R"(,"chord":")");
        text_.put(chord_text(*chord, key_at(*keys_, tick).key));
        text_.put("\"");
    }

    void put_techniques(const TabTrack& tab, uint32_t i) {
        const NoteTechniques* t = techniques_.find(tab.techniques, i);
        if (t == nullptr) return;
        std::string& text = technique_text_;
        techniques_text(text, tab, *t);
        if (text.size() + 8 < BlockBuffer::kRoom) {
            text_.ensure_room();
            text_.put(text);
        } else {
            text_.put_long(text);
        }
    }

    BlockBuffer text_;
    const Song& song_;
    const Meter& meter_;
    BarCursor bars_;
    const NoteTexts& texts_;
    const StringTexts& strings_;
    TempoCursor clock_;
    const std::vector<KeySignature>* keys_;
    NumberText num_;
    RisingNumber tick_, bar_;
    TechniqueCursor techniques_;
    std::string technique_text_;  // kept: its room serves every note
};

// The document after its head is a list of pieces, each formatted on its own:
// a track's opening (its facts up to the columns array), then runs of its
// columns; the track's last piece closes it.
struct Piece {
    std::size_t track = 0;
    bool opening = false;
    std::size_t first = 0, end = 0;  // columns [first, end) of a run
    bool closes = false;
    TempoCursor clock;  // set for the run's first column
};

constexpr std::size_t kPieceNotes = 2048;  // about 300 KB of text

std::vector<Piece> plan_pieces(const Song& song, const std::vector<TabTrack>& tabs,
                               std::size_t piece_notes) {
    std::vector<Piece> pieces;
    TempoCursor clock(song);  // one pass over the map for every run's start
    for (std::size_t t = 0; t < tabs.size(); t++) {
        const TabTrack& tab = tabs[t];
        pieces.push_back({t, true, 0, 0, tab.columns.empty(), clock});
        const auto& cols = tab.columns;
        for (std::size_t first = 0; first < cols.size();) {
            // Runs of about piece_notes notes, found by halving on the columns'
            // first notes (by hand: a fixture's columns need not be sorted).
            const uint64_t goal = uint64_t(cols[first].first) + piece_notes;
            std::size_t low = first + 1, high = cols.size();
            while (low < high) {
                std::size_t mid = low + (high - low) / 2;
                if (cols[mid].first < goal)
                    low = mid + 1;
                else
                    high = mid;
            }
            const std::size_t end = low;
            clock.seconds_at(tab.track->notes[cols[first].first].start);
            pieces.push_back({t, false, first, end, end == cols.size(), clock});
            first = end;
        }
    }
    return pieces;
}

std::string track_opening(const Song& song, const TabTrack& tab,
                          const std::vector<KeySignature>& keys, bool first_track,
                          const JsonOptions& o, const UnplacedCounts& unplaced) {
    std::ostringstream out;
    out << (first_track ? "[\n" : ",\n") << "    {\n";
    bool first = true;
    Json facts = track_facts(song, tab, keys, unplaced, o.capo);
    if (o.track_stats) {
        Json stats = o.track_stats(tab);
        if (!stats.is_null()) facts["stats"] = std::move(stats);
    }
    write_members(out, facts, "      ", first);
    out << ",\n      \"columns\": ";
    return std::move(out).str();
}

// Everything the pieces share, made once.
struct Document {
    const Song& song;
    const std::vector<TabTrack>& tabs;
    const JsonOptions& options;
    Meter meter;
    NoteTexts texts;
    std::vector<StringTexts> strings;             // by track
    std::vector<UnplacedCounts> unplaced;         // by track
    std::vector<std::vector<KeySignature>> keys;  // by track

    void format(const Piece& p, std::string& text) const {
        const TabTrack& tab = tabs[p.track];
        if (p.opening)
            text =
                track_opening(song, tab, keys[p.track], p.track == 0, options, unplaced[p.track]);
        ColumnWriter columns(text, song, meter, texts, strings[p.track], p.clock,
                             options.chord_names ? &keys[p.track] : nullptr);
        for (std::size_t c = p.first; c < p.end; c++) columns.write(tab, c);
        if (p.closes) columns.close(tab);
    }
};

}  // namespace

const char* unplaced_name(Unplaced reason) {
    switch (reason) {
    case Unplaced::BelowNeck: return "below-neck";
    case Unplaced::BeyondFrets: return "beyond-frets";
    case Unplaced::NoFreeString: return "no-free-string";
    }
    return "no-free-string";
}

void write_json(std::ostream& out, const Song& song, const std::vector<TabTrack>& tabs,
                const JsonOptions& options) {
    out << "{\n";
    bool first = true;
    write_members(out,
                  Json{{"schema", kJsonSchemaVersion},
                       {"file", file_facts(song)},
                       {"tuning", tuning_facts(options.tuning, options.capo)}},
                  "  ", first);
    out << ",\n  \"tempo_map\": ";
    write_tempo_map(out, song);
    out << ",\n  \"time_signatures\": ";
    write_time_signatures(out, song);
    out << ",\n  \"markers\": ";
    ArrayWriter markers(out, "    ");
    for (const TimedText& m : song.markers)
        markers.next() << dump(Json{{"tick", m.tick}, {"text", m.text}});
    markers.close("  ");
    out << ",\n  \"tracks\": ";

    std::size_t notes = 0;
    for (const TabTrack& tab : tabs) notes += tab.track->notes.size();
    const std::size_t piece_notes = options.piece_notes > 0 ? options.piece_notes : kPieceNotes;
    // A small song's pieces are formatted one after the other on this thread.
    const bool threaded = enough_for_threads(notes) || options.piece_notes > 0;
    std::vector<StringTexts> strings;
    for (const TabTrack& tab : tabs) strings.emplace_back(tab.tuning_or(options.tuning));
    // Each track's keys once: an estimate reads every note.
    std::vector<std::vector<KeySignature>> keys(tabs.size());
    parallel_for(tabs.size(), [&](std::size_t t) { keys[t] = track_keys(song, *tabs[t].track); });
    const Document doc{song,
                       tabs,
                       options,
                       Meter(song),
                       NoteTexts(),
                       std::move(strings),
                       count_unplaced(tabs),
                       std::move(keys)};
    const std::vector<Piece> pieces = plan_pieces(song, tabs, piece_notes);
    ordered_pieces(
        pieces.size(), 2 * std::size_t(thread_budget()),
        [&](std::size_t i, std::string& text) { doc.format(pieces[i], text); },
        [&](const std::string& text) { out.write(text.data(), std::streamsize(text.size())); },
        threaded ? thread_budget() : 1);
    out << (tabs.empty() ? "[]" : "\n  ]") << "\n}\n";
}

}  // namespace tabkit
