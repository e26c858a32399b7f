// The track printer: one stored track as its heading and blocks of tab.

#include "nadd_internal.h"

namespace {

void print_heading(const TRACK_NODE* t, unsigned number) {
    if (raw) {
        std::fprintf(output_file, "%s", "\r\n");
        return;
    }
    std::fprintf(output_file, "Track %u:%s", number, "\r\n");
    if (t->track_name[0]) std::fprintf(output_file, "Name: %s.%s", t->track_name, "\r\n");
    if (t->copyright_notice[0])
        std::fprintf(output_file, "Copyright Notice: %s.%s", t->copyright_notice, "\r\n");
    if (t->text_event[0]) std::fprintf(output_file, "Text: %s.%s", t->text_event, "\r\n");
    if (t->instrument_name[0])
        std::fprintf(output_file, "Instrument: %s.%s", t->instrument_name, "\r\n");
}

}  // namespace

// Positions are taken as unsigned 16-bit numbers, so a file of more than
// 32767 tracks still finds (and numbers) each of them.
void print_track(int16_t ptrack) {
    uint32_t index = uint16_t(ptrack);
    const TRACK_NODE* t = find_track(index);
    if (t == nullptr) {
        end_error("Invalid track.");
        return;
    }
    if (t->next_atom == nullptr || (layout && layout->print_track && !layout->print_track(index)))
        return;
    print_heading(t, index + 1);

    init_line();
    current_ticks = 0;
    insert_note(&tab[tab_pos], INFO_BEGIN, ' ', -1);
    tab_pos++;
    line_full_check();
    add_track_lines(t);
    tab_pos++;
    line_full_check();
    insert_note(&tab[tab_pos], INFO_END, ' ', -1);
    tab_pos++;
    eject_line();
}
