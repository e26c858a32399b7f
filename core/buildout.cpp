// The conversion driver: one run from the reset of the run state to the
// closed report. What differs between the programs comes from `variant`.

#include <cerrno>
#include <cstring>

#include "tab.h"

const char* midi_path = midi_filename;

namespace {

// The MIDI stream of one run: the only place it is opened and closed, so
// every way out of the reading closes it once, and the byte reader never
// keeps bytes of a closed stream.
class midi_stream {
  public:
    explicit midi_stream(const char* name) : fp_(std::fopen(name, "rb")) { reset_byte_reader(); }
    ~midi_stream() {
        if (fp_ == nullptr) return;
        reset_byte_reader();
        std::fclose(fp_);
    }
    midi_stream(const midi_stream&) = delete;
    midi_stream& operator=(const midi_stream&) = delete;
    explicit operator bool() const { return fp_ != nullptr; }
    std::FILE* get() const { return fp_; }

  private:
    std::FILE* fp_;
};

// Settings loaded unchecked (options files) must not make the layout write
// outside its buffer of columns or bend the strings out of reach.
int16_t check_layout_settings() {
    if (tab_line_count < 1 || tab_line_count >= TAB_COLUMNS) {
        std::snprintf(error_str, sizeof error_str, "Tab line count %d is outside 1 to %d.",
                      tab_line_count, TAB_COLUMNS - 1);
        end_error(error_str);
        return 0;
    }
    if (transpose < MIN_TRANSPOSE || transpose > MAX_TRANSPOSE) {
        std::snprintf(error_str, sizeof error_str, "Transpose value %d is outside %d to %d.",
                      transpose, MIN_TRANSPOSE, MAX_TRANSPOSE);
        end_error(error_str);
        return 0;
    }
    return 1;
}

void empty_track_buffers() {
    instrument_name[0] = misc_text[0] = cue_point[0] = track_name[0] = '\0';
    copyright_notice[0] = text_event[0] = text_marker[0] = lyric[0] = '\0';
}

// Reads every announced track. 1 when the report can be written.
int16_t read_tracks(std::FILE* mfp) {
    MIDI_TRACK_HEADER th;
    // A 16-bit index, compared widened with sign: 65535 announced tracks
    // (0xFFFFFFFF once widened) still give 65535 passes.
    for (int16_t i = 0; uint32_t(int32_t(i)) < num_tracks && !premature_end; i++) {
        empty_track_buffers();
        if (debug)
            std::fprintf(output_file, "MIDI: track %u.%s", unsigned(uint16_t(i)) + 1, "\r\n");
        if (!read_track_header(mfp, &th)) {
            end_error("Can't read MIDI track.");
            return 0;
        }
        if (debug) std::fprintf(output_file, "MIDI: Track len %ld.%s", long(bytes_to_read), "\r\n");
        add_track();
        if (observer && observer->track_begin) observer->track_begin();
        track_time = 0;
        ntype = 0;
        current_dt = 0;  // each track's timing starts at its own tick 0
        while (bytes_to_read > 0 && !premature_end) {
            if (read_channel_events(mfp)) continue;
            if (read_note(mfp) == 0) {
                if (bytes_to_read != 0) {
                    std::snprintf(error_str, sizeof error_str,
                                  "Premature end of track: %ld bytes to go.", long(bytes_to_read));
                    end_error(error_str);
                    return 0;
                }
                break;
            }
        }
        if (debug)
            std::fprintf(output_file, "Total track time: %ld.%s", as_long(track_time), "\r\n");
    }
    return 1;
}

int16_t print_summary() {
    std::fprintf(output_file, "Filename:     %s%s", midi_path, "\r\n");
    switch (midi_type) {
    case 0: std::fprintf(output_file, "Type:         Single Multi-Channel Track%s", "\r\n"); break;
    case 1:
        std::fprintf(output_file, "Type:         Multiple Simultaneous Tracks%s", "\r\n");
        break;
    case 2: std::fprintf(output_file, "Type:         Multiple Independent Tracks%s", "\r\n"); break;
    default:
        std::snprintf(error_str, sizeof error_str, "Unknown MIDI file type '%d'.",
                      int(int16_t(midi_type)));
        end_error(error_str);
        return 0;
    }
    std::fprintf(output_file, "Tracks:       %d%s", int(int16_t(num_tracks)), "\r\n");
    std::fprintf(output_file, "Empty Tracks: %d%s%s", empty_tracks(), "\r\n", "\r\n");
    return 1;
}

void print_tracks() {
    for (int16_t i = 0; uint32_t(int32_t(i)) < num_tracks; i++) {
        if (variant.track_separator) std::fputc(TRACK_SEPARATOR, output_file);
        print_track(i);
        // After a file cut short the later indices have no track either:
        // one "Invalid track." is enough, and the loop stays bounded by the file.
        if (uint32_t(uint16_t(i)) >= tracks_stored()) break;
    }
    std::fprintf(output_file, "%s", "\r\n");
}

void print_note_range() {
    std::fprintf(output_file, "Notes:%s", "\r\n");
    std::fprintf(output_file, "------%s%s", "\r\n", "\r\n");
    bool none = lowest_note > highest_note;  // no note was stored
    char low[16], high[16];
    std::fprintf(output_file, variant.lowest_format,
                 none ? "none" : note_name(lowest_note, low, sizeof low), "\r\n");
    std::fprintf(output_file, variant.highest_format,
                 none ? "none" : note_name(highest_note, high, sizeof high), "\r\n");
    int16_t d = int16_t(note_vect[5] - lowest_note);
    if (none || lowest_note == note_vect[5])
        std::fprintf(output_file, variant.no_transpose, "\r\n");
    else if (lowest_note < note_vect[5])
        std::fprintf(output_file, "Lowest note is low!  Suggest option: '-t %d'.%s", d, "\r\n");
    else
        std::fprintf(output_file, "Lowest note isn't low.  Suggest option: '-t %d'.%s", d, "\r\n");
    if (variant.blank_after_notes) std::fprintf(output_file, "%s", "\r\n");
}

}  // namespace

int output_error = 0;

void close_output() {
    // Standard output is the initial report stream; it stays open for the process.
    if (output_file != nullptr && output_file != stdout) {
        // A write that failed before leaves the error flag, and errno as it set it.
        bool failed = std::ferror(output_file) != 0;
        if (std::fclose(output_file) != 0 || failed) output_error = errno != 0 ? errno : EIO;
    }
    output_file = nullptr;
}

int16_t read_music_file() {
    midi_stream midi(midi_path);
    if (!midi) {
        std::snprintf(error_str, sizeof error_str, "Can't open MIDI file '%s'.%s", midi_path,
                      "\r\n");
        end_error(error_str);
    }
    MIDI_FILE_HEADER mh;
    if (!midi || !read_header(midi.get(), midi_path, &mh)) {
        end_error("Can't read MIDI header.");
        return -1;
    }
    if (debug) {
        std::fprintf(output_file, "MIDI: type %ld.%s", as_long(midi_type), "\r\n");
        std::fprintf(output_file, "MIDI: tracks %ld.%s", as_long(num_tracks), "\r\n");
        std::fprintf(output_file, "MIDI: division %ld.%s", as_long(division), "\r\n");
    }
    return read_tracks(midi.get());
}

int16_t build_output() {
    if (variant.closes_stream_first) close_output();
    reset_run_state();
    // Refused before the report stream is touched: the last report stays as it was.
    if (!version && !check_layout_settings()) return 0;
    if (!variant.open_report()) return 0;

    if (version) {
        std::fprintf(output_file, "%sThis is version %s of KORVALA, completed %s.%s", "\r\n", "1.7",
                     "05/18/95", "\r\n");
        close_output();
        return 1;
    }

    int16_t read = read_music_file();
    if (read == -1) return 1;
    if (read == 0) return 0;
    if (debug) std::fprintf(output_file, "Division = %ld.%s", as_long(division), "\r\n");

    print_header();
    if (doprint) {
        if (!raw && !print_summary()) return 0;
        print_tracks();
    }
    if (show_chord) print_chords();
    if (adjust) print_note_range();
    close_output();
    return 1;
}
