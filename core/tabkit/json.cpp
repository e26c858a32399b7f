// The JSON writer. Small objects (file facts, tuning, track facts) go through
// nlohmann::ordered_json; the arrays that grow with the file (tempo map, time
// signatures, columns) are framed by hand, one element per line.

#include "json.h"

#include <array>
#include <cassert>
#include <charconv>
#include <string>
#include <type_traits>

#include "meter.h"
#include "shortest.h"
#include "tuning.h"

namespace tabkit {

namespace {

using Json = nlohmann::ordered_json;

// Text from a file need not be UTF-8: invalid bytes become U+FFFD, never an exception.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Writes `"key": value` members of obj without the braces, so more can follow.
void write_members(std::ostream& out, const Json& obj, const char* indent, bool& first) {
    for (const auto& [key, value] : obj.items()) {
        // The comma goes before a member, not after it, so nothing trails the last one. The
        // caller's flag stays false afterwards, and a second call with the same flag would carry
        // on the same object.
        out << (first ? "" : ",\n") << indent << dump(key) << ": " << dump(value);
        first = false;
    }
}

// An array written one element at a time: opened on the first, closed by close().
class ArrayWriter {
  public:
    ArrayWriter(std::ostream& out, const char* indent) : out_(out), indent_(indent) {}
    // Writes the bracket or comma and the indent, then hands back the stream for the element
    // itself. Each call must be followed by exactly one element, or the array ends up with a stray
    // comma.
    std::ostream& next() {
        out_ << (count_++ == 0 ? "[\n" : ",\n") << indent_;
        return out_;
    }
    void close(const char* outer_indent) {
        // The opening bracket is written by next(), so an array that got no element still needs
        // both brackets here.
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
    // The view points into buf_ and holds only until the next call on the same object, so callers
    // copy the text out before formatting another number.
    template <class T>
    std::string_view operator()(T value) {
#if !defined(__cpp_lib_to_chars)
        // The macro is defined only where std::to_chars also covers floating point. Without it
        // doubles take this branch, while integers still go through to_chars below.
        if constexpr (std::is_floating_point_v<T>) {
            return shortest_text(value, buf_);
        } else
#endif
        {
            auto [end, ec] = std::to_chars(buf_.data(), buf_.data() + buf_.size(), value);
            // 32 characters are enough for either kind: a 64-bit integer needs at most 20 and the
            // shortest form of a double at most 24.
            assert(ec == std::errc());
            return {buf_.data(), std::size_t(end - buf_.data())};
        }
    }

  private:
    std::array<char, 32> buf_{};
};

// The ordered Json type keeps members as inserted, so the order here is the order in the output.
Json file_facts(const Song& song) {
    return Json{{"name", song.file_name},          {"type", song.type},
                {"declared_tracks", song.declared_tracks}, {"stored_tracks", song.tracks.size()},
                {"division", song.division},       {"title", song.title}};
}

// Strings numbered 1 (highest) to 6 (lowest), as tab and scores number them.
int string_number(int8_t placement_string) { return 6 - placement_string; }

Json tuning_facts(const JsonOptions& o) {
    auto labels = string_labels(o.tuning);
    Json strings = Json::array();
    // Runs from index 5 down so that string 1, the highest, is listed first and string 6, index 0,
    // last.
    for (int s = 5; s >= 0; s--) {
        std::string name = labels[std::size_t(s)];
        // Drops trailing blanks: "E " has its last other character at 0, so erasing starts at 1.
        // For an all-blank label npos + 1 wraps to 0 and the name becomes empty.
        name.erase(name.find_last_not_of(' ') + 1);
        strings.push_back({{"string", string_number(int8_t(s))},
                           {"name", name},
                           {"pitch", o.tuning.open[std::size_t(s)]},
                           {"note", note_name(o.tuning.open[std::size_t(s)])}});
    }
    return Json{{"name", o.tuning.name}, {"capo", o.capo}, {"strings", strings}};
}

void write_tempo_map(std::ostream& out, const Song& song) {
    ArrayWriter array(out, "    ");
    TempoCursor clock(song);
    for (const TempoChange& t : song.tempo_map) {
        Json entry{{"tick", t.tick}, {"usec_per_quarter", t.usec_per_quarter}};
        // Without ticks per quarter there is no time to compute, so the key stays and its value is
        // null. Both arms are wrapped in Json because the conditional needs one common type.
        entry["seconds"] = song.division > 0 ? Json(clock.seconds_at(t.tick)) : Json(nullptr);
        array.next() << dump(entry);
    }
    array.close("  ");
}

void write_time_signatures(std::ostream& out, const Song& song) {
    ArrayWriter array(out, "    ");
    for (const TimeSignature& ts : song.time_signatures)
        array.next() << dump(Json{{"tick", ts.tick}, {"numerator", ts.numerator},
                                  {"denominator", ts.denominator}});
    array.close("  ");
}

Json track_facts(const TabTrack& tab) {
    const Track& track = *tab.track;
    // Indexed by the numeric value of Unplaced, which must therefore stay within 0 to 2. The loop
    // below casts the index back to name each count, and a reason with no notes is still listed,
    // as 0.
    std::array<uint64_t, 3> unplaced{};
    for (const Placement& p : tab.placements)
        if (!p.placed()) unplaced[std::size_t(p.reason)]++;
    Json counts = Json::object();
    for (std::size_t r = 0; r < 3; r++) counts[unplaced_name(Unplaced(r))] = unplaced[r];
    return Json{{"number", track.number},
                {"name", track.name},
                {"instrument", track.instrument_text},
                {"program", track.program >= 0 ? Json(track.program) : Json(nullptr)},
                {"has_drums", track.has_drums()},
                {"note_count", track.notes.size()},
                {"column_count", tab.columns.size()},
                {"unplaced", counts}};
}

// One column on one line: {"tick":..,"seconds":..,"bar":..,"notes":[..]},
// built in a reused buffer and written with one call: the columns are hot.
class ColumnWriter {
  public:
    // One writer serves one track, so the clock starts afresh with each track. Labels are trimmed
    // once here because every placed note repeats one.
    ColumnWriter(const Song& song, const JsonOptions& o)
        : song_(song), clock_(song), meter_(song), labels_(string_labels(o.tuning)) {
        for (auto& l : labels_) l.erase(l.find_last_not_of(' ') + 1);
    }

    void write(std::ostream& out, const TabTrack& tab, const Column& col) {
        // The first note's start stands for the whole column. Notes merged into it from slightly
        // later ticks do not get a time of their own in the output.
        const Tick tick = tab.track->notes[col.first].start;
        // assign() drops the previous column's text but leaves the string's capacity for reuse.
        // Each number is appended before num_ is called again, since its buffer is shared.
        line_.assign(R"({"tick":)").append(num_(tick)).append(R"(,"seconds":)");
        line_.append(song_.division > 0 ? num_(clock_.seconds_at(tick)) : "null");
        line_.append(R"(,"bar":)");
        line_.append(meter_.has_bars() ? num_(meter_.bar_at(tick).number) : "null");
        line_.append(R"(,"notes":[)");
        for (uint32_t i = col.first; i < col.first + col.count; i++) {
            if (i > col.first) line_ += ',';
            append_note(tab.track->notes[i], tab.placements[i]);
        }
        line_.append("]}");
        out.write(line_.data(), std::streamsize(line_.size()));
    }

  private:
    void append_note(const Note& n, const Placement& p) {
        line_.append(R"({"pitch":)").append(num_(int(n.pitch)));
        line_.append(R"(,"note":")").append(note_name(n.pitch)).append("\"");
        // A placed note carries string, string_name and fret; any other carries only "unplaced"
        // with the reason. Readers tell the two apart by which keys are present.
        if (p.placed()) {
            line_.append(R"(,"string":)").append(num_(string_number(p.string)));
            line_.append(R"(,"string_name":")").append(labels_[std::size_t(p.string)]);
            // The quote that opens this literal closes the string_name value begun on the line
            // above.
            line_.append(R"(","fret":)").append(num_(int(p.fret)));
        } else {
            line_.append(R"(,"unplaced":")").append(unplaced_name(p.reason)).append("\"");
        }
        // Channels are held from 0 and written from 1, so a stored 9 appears as 10.
        line_.append(R"(,"channel":)").append(num_(int(n.channel) + 1));
        line_.append(R"(,"velocity":)").append(num_(int(n.velocity)));
        line_.append(R"(,"length":)").append(num_(n.length)).append("}");
    }

    const Song& song_;
    TempoCursor clock_;
    Meter meter_;
    std::array<std::string, 6> labels_;
    NumberText num_;
    std::string line_;
};

void write_track(std::ostream& out, const Song& song, const TabTrack& tab, const JsonOptions& o) {
    out << "{\n";
    bool first = true;
    Json facts = track_facts(tab);
    // The hook is optional, and a null result adds no key. Its value joins the facts before they
    // are written, so "stats" lands after "unplaced" and ahead of the columns.
    if (o.track_stats) {
        Json stats = o.track_stats(tab);
        if (!stats.is_null()) facts["stats"] = std::move(stats);
    }
    write_members(out, facts, "      ", first);
    out << ",\n      \"columns\": ";
    ArrayWriter array(out, "        ");
    ColumnWriter columns(song, o);
    // next() runs before the body of write(), so the separator reaches the stream ahead of the
    // column's line.
    for (const Column& col : tab.columns) columns.write(array.next(), tab, col);
    array.close("      ");
    out << "\n    }";
}

}  // namespace

// These names are keys in the per-track counts as well as values on notes, so they must differ
// from each other or one count would replace another.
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
    write_members(out, Json{{"schema", kJsonSchemaVersion}, {"file", file_facts(song)},
                            {"tuning", tuning_facts(options)}},
                  "  ", first);
    // The leading comma relies on write_members having written at least one member already. From
    // here on the arrays are streamed, so no complete document is ever held in memory.
    out << ",\n  \"tempo_map\": ";
    write_tempo_map(out, song);
    out << ",\n  \"time_signatures\": ";
    write_time_signatures(out, song);
    out << ",\n  \"tracks\": ";
    ArrayWriter array(out, "    ");
    for (const TabTrack& tab : tabs) write_track(array.next(), song, tab, options);
    array.close("  ");
    out << "\n}\n";
}

}  // namespace tabkit
