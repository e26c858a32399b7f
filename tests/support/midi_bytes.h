// Byte builders for Standard MIDI Files: the tests, the benchmark generator
// and the example song build their files with them, chunk lengths filled in.

#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Joins byte runs in order.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds byte runs at the end: what a loop building a long track uses, since
// out = cat({out, ...}) copies everything so far on every pass.
inline void append(Bytes& out, std::initializer_list<Bytes> parts) {
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
}

// Variable-length quantity, most significant group first.
inline Bytes vlq(uint32_t n) {
    Bytes out{uint8_t(n & 0x7F)};
    while (n >>= 7) out.insert(out.begin(), uint8_t(0x80 | (n & 0x7F)));
    return out;
}

inline Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A meta event without its delta time: FF type, length as a quantity, data.
inline Bytes meta(uint8_t type, const Bytes& data) {
    return cat({{0xFF, type}, vlq(uint32_t(data.size())), data});
}
inline Bytes meta_text(uint8_t type, const std::string& s) { return meta(type, text_bytes(s)); }

// The end-of-track event with its delta time 0.
inline Bytes end_of_track() { return {0x00, 0xFF, 0x2F, 0x00}; }

// Note-on and note-off with their delta times; channel 0 unless given.
inline Bytes note_on(uint32_t dt, uint8_t note, uint8_t velocity = 0x40, uint8_t channel = 0) {
    return cat({vlq(dt), {uint8_t(0x90 | channel), note, velocity}});
}
inline Bytes note_off(uint32_t dt, uint8_t note, uint8_t channel = 0) {
    return cat({vlq(dt), {uint8_t(0x80 | channel), note, 0x40}});
}

// An MTrk chunk whose length is the size of the events.
inline Bytes track(const Bytes& events) {
    return cat({text_bytes("MTrk"), be32(uint32_t(events.size())), events});
}

// An MTrk chunk with a declared length of its own (broken-length cases).
inline Bytes track_with_length(uint32_t length, const Bytes& events) {
    return cat({text_bytes("MTrk"), be32(length), events});
}

// The 14-byte file header followed by the chunks. ntracks defaults to the
// number of chunks given; pass it to announce more or fewer.
inline Bytes smf(uint16_t type, uint16_t division, const std::vector<Bytes>& tracks,
                 std::optional<uint16_t> ntracks = std::nullopt) {
    Bytes out = cat({text_bytes("MThd"), be32(6), be16(type),
                     be16(ntracks.value_or(uint16_t(tracks.size()))), be16(division)});
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}
