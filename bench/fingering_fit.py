#!/usr/bin/env python3
"""Fit the playable placement's weights to real guitarists' string choices.

  python3 bench/fingering_fit.py DATA_DIR                 fit on every player
  python3 bench/fingering_fit.py DATA_DIR --folds         leave one player out
  python3 bench/fingering_fit.py DATA_DIR --eval [NAME=VALUE ...]
  python3 bench/fingering_fit.py DATA_DIR --table         kMoveBits from DATA_DIR
  options: --rounds N (4), --jobs N (8)

DATA_DIR holds NAME.truth.json files (the GuitarSet training split): each
note's tick, pitch, string (1 = high e) and fret as a player chose them. The
model here is the one tabkit/placement/fingering*.cpp implements, term for
term: columns from bursts of onsets, per column the shapes a hand can hold
(the cheapest for each lowest fret, with open strings and without, eight
at most), and a Viterbi search over
shape and hand position. WEIGHTS and MOVES are the constants of
tabkit/placement/fingering_costs.h.

MOVES is learned, not searched: how often the players move the top note of
one column to the next by each step of strings and frets, as -log2 of its
share against the most common step (learn_moves). The fit learns it again
from the excerpts it fits on, so with --folds a player's own moves are never
in the table that scores them.

The fit is a coordinate search: each weight in turn over a fixed grid, a
change kept when it raises the share of notes on the player's string, rounds
until none does. A weight set that breaks one of the musical cases (CASES,
the hand-made tests of tests/tabkit/fingering_test.cpp) is never taken. With
--folds the fit is repeated once per player on the other players' excerpts,
each time from START (the hand-set weights before any fit, not the build's
WEIGHTS, which were fitted on every player), and each player's figure is for
the fit that did not see them. The fit on every player starts from WEIGHTS.
Deterministic for a given start and number of rounds (no randomness, ties
kept in grid order); Python standard library only.
"""
import json
import math
import os
import sys
from multiprocessing import Pool

OPEN = [40, 45, 50, 55, 59, 64]  # low E first, as Tuning::open
TOP_FRET = 21
SPAN = 4          # --max-span
SHAPES = 8        # kShapesPerColumn
BURST_NOTES = 6   # a strum crosses each string once
WIDE_PER_FRET = 50
SEC_PER_TICK = 1 / 1920.0  # the data's MIDI files: 960 a quarter at 120 bpm
QUARTER = 960
NOTE_TICKS = 480  # they hold a note 250 ms (see the data's README)

# The constants of tabkit/placement/fingering_costs.h and tabkit/model/columns.h.
WEIGHTS = {
    'strum_ms': 40,         # kStrumMs
    'shift_start': 2,       # kShiftStart
    'shift_per_fret': 24,   # kShiftPerFret
    'span_per_fret': 3,     # kSpanPerFret
    'jump': 4,              # kStringJump
    'chord_height': 6,      # kChordHeight
    'line_height': 3,       # kLineHeight
    'height_per_fret': 1,   # kHeightPerFret
    'reach': 8,             # kReachPerFret
    'ringing_cut': 8,       # kRingingCut
    'open_single': 0,       # kOpenSingle
    'open_line_away': 50,   # kOpenLineAway
    'line_on_top': 0,       # kLineOnTopString
    'open_in_shape': 0,    # kOpenInShape
    'open_away': 30,        # kOpenAwayFromNut
    'nut_frets': 4,         # kNutFrets
    'move_weight': 6,       # kMoveWeight
    'phrase_pull': 2,       # kPhrasePerFret
    'phrase_cover': 2,      # kPhraseCover
    'phrase_gap': 4,        # kPhraseGapQuarters
    'phrase_line_share': 8,  # kPhraseLineShare, of kPhraseShareOf 10
    'high_fret': 11,        # kHighFret, chosen by hand (not in GRID)
    'high_per_fret': 4,     # kHighPerFret, chosen by hand (not in GRID)
}

MOVE_STRINGS = 5  # kMoveStrings
MOVE_FRETS = 8    # kMoveFrets
# kMoveBits: rows strings crossed -3 to 3, columns frets moved -6 to 6 and
# then a move to or from an open string (learn_moves on the whole split).
MOVE_BITS = [
    [11, 11, 11, 11, 11, 11, 11, 11,  7, 11, 10, 11, 11, 11, 11, 11, 11,  9],
    [11, 11, 11, 11, 11,  8,  6,  8,  5,  8,  6, 10, 11, 11, 11, 11, 11,  6],
    [11, 11, 11, 11, 11,  8,  6,  6,  6,  9,  5,  8,  8, 11, 11, 11, 11,  4],
    [11, 11, 10, 11,  8,  7,  5,  7,  4,  4,  5,  7, 10, 11, 11, 10, 11,  4],
    [11, 11, 11, 11,  7,  5,  5,  5,  3,  3,  2,  3,  7,  7,  8,  9, 10,  4],
    [10, 11, 11,  6,  6,  4,  2,  2,  0,  2,  2,  4,  6,  7,  9,  9, 10,  3],
    [10, 11, 10,  6,  7,  4,  2,  3,  3,  5,  4,  5,  6, 11, 10, 11, 11,  3],
    [11, 10, 11, 11,  9,  7,  5,  4,  4,  7,  5,  7, 10, 10,  9, 11, 10,  4],
    [11, 11, 11, 11, 11,  8,  5, 11,  5,  5,  6, 10, 11, 11, 10, 11, 11,  5],
    [11, 11, 11, 11, 11, 11,  6,  8,  5,  7,  6, 10, 11, 11, 11, 11, 11,  7],
    [11, 11, 11, 11, 11, 11, 11, 11,  7, 11, 11, 11, 11, 11, 11, 11, 11, 11],
]

# The placement before the fit: exact onsets, the hand pulled to the nut.
BEFORE = dict(WEIGHTS, strum_ms=0, shift_start=3, shift_per_fret=4, jump=1, chord_height=0,
              line_height=0, reach=0, ringing_cut=0, open_line_away=0, line_on_top=0,
              open_in_shape=0, open_away=0, move_weight=0)

# Where every leave-one-player-out fit starts: the hand-set weights of the
# placement before any fit (kShiftStart 3, kShiftPerFret 4, kSpanPerFret 1,
# kHeightPerFret 1, kStringJump 1), every term added since switched off (its
# weight 0) and the shape of the terms that need one at a round value set by
# hand. No player's excerpts chose a value here, so a fold's weights owe
# nothing to the player it scores. The terms the fit does not search
# (strum_ms, high_fret, high_per_fret) keep the build's values: they were set
# by hand, though with the whole split in view. These weights break four of
# the musical cases, so the folds start from mended(START): the same for every
# fold, found from the cases alone (no excerpt is read).
START = dict(WEIGHTS, shift_start=3, shift_per_fret=4, span_per_fret=1, jump=1, chord_height=0,
             line_height=0, height_per_fret=1, reach=0, ringing_cut=0, open_single=0,
             open_line_away=0, line_on_top=0, open_in_shape=0, open_away=0, nut_frets=4,
             move_weight=0, phrase_pull=0, phrase_cover=2, phrase_gap=2, phrase_line_share=8)

# kStrumMs is held at 40 ms rather than searched: a strum spread over up to
# 40 ms is one chord (the players' lie within 33 ms nine times in ten), and
# the fit's 35 ms, 0.2 points better on the split, would split the slower ones.
GRID = {
    'shift_start': [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32],
    'shift_per_fret': [0, 1, 2, 3, 4, 6, 8, 12, 16, 24],
    'span_per_fret': [0, 1, 2, 3, 4],
    'jump': [0, 1, 2, 3, 4],
    'chord_height': [0, 2, 3, 4, 5, 6, 7, 8],
    'line_height': [0, 2, 3, 4, 5, 6, 7, 8, 9],
    'height_per_fret': [0, 1, 2, 3, 4],
    'reach': [0, 1, 2, 3, 4, 6, 8],
    'ringing_cut': [0, 2, 4, 8, 16, 32],
    'open_single': [-4, 0, 2, 4, 6, 8, 12, 20],
    'open_line_away': [0, 2, 4, 8, 12, 20, 30, 50],
    'line_on_top': [0, 2, 4, 8, 12],
    'open_in_shape': [-4, -2, 0, 2, 4],
    'open_away': [0, 2, 4, 6, 8, 12, 20, 30],
    'nut_frets': [0, 1, 2, 3, 4, 5],
    'move_weight': [0, 1, 2, 3, 4, 5, 6, 8],
    'phrase_pull': [0, 1, 2, 3, 4],
    'phrase_cover': [1, 2, 3, 4],
    'phrase_gap': [1, 2, 3, 4],
    'phrase_line_share': [5, 7, 8, 9, 10],
}


def load(folder):
    """Excerpts: notes (tick, pitch, string from the low E = 0, fret, end tick)."""
    songs = []
    for f in sorted(os.listdir(folder)):
        if not f.endswith('.truth.json'):
            continue
        d = json.load(open(os.path.join(folder, f)))
        notes = sorted(((t, p, 6 - s, fr) for t, p, s, fr, _sec in d['notes']),
                       key=lambda n: (n[0], n[1]))
        # As the MIDI file holds each note: 250 ms, or to a tick before the
        # same pitch sounds again.
        ends, next_start = [], {}
        for t, p, _s, _f in reversed(notes):
            nxt = next_start.get(p)
            held = NOTE_TICKS if nxt is None or nxt == t else min(NOTE_TICKS, nxt - t - 1)
            ends.append(t + held)
            next_start[p] = t
        ends.reverse()
        songs.append({'name': d['excerpt'], 'player': d['player'], 'mode': d['mode'],
                      'style': d['style'], 'notes': [n + (e,) for n, e in zip(notes, ends)]})
    return songs


def bursts(notes, window_ms):
    """Columns as make_columns makes them: a note joins the column whose first
    onset is at most window_ms before it, unless the column holds its pitch or
    six notes."""
    cols, cur = [], []
    win = window_ms / 1000.0 / SEC_PER_TICK
    for i, n in enumerate(notes):
        if cur:
            first = notes[cur[0]][0]
            if n[0] == first or (window_ms > 0 and n[0] - first <= win + 1e-9 and
                                 len(cur) < BURST_NOTES and
                                 all(notes[j][1] != n[1] for j in cur)):
                cur.append(i)
                continue
            cols.append(cur)
        cur = [i]
    if cur:
        cols.append(cur)
    return cols


def move_index(from_string, from_fret, to_string, to_fret):
    """(row, column) of a top note's move in MOVE_BITS."""
    row = max(-MOVE_STRINGS, min(MOVE_STRINGS, to_string - from_string)) + MOVE_STRINGS
    if from_fret == 0 or to_fret == 0:
        return row, 2 * MOVE_FRETS + 1
    return row, max(-MOVE_FRETS, min(MOVE_FRETS, to_fret - from_fret)) + MOVE_FRETS


def learn_moves(songs, alpha=0.5):
    """MOVE_BITS from the players' own strings: the top notes of consecutive
    columns (bursts of 40 ms), each step counted, add-alpha smoothed."""
    rows, cols = 2 * MOVE_STRINGS + 1, 2 * MOVE_FRETS + 2
    count = [[0] * cols for _ in range(rows)]
    for song in songs:
        notes = song['notes']
        prev = None
        for col in bursts(notes, 40):
            top = max(col, key=lambda i: (notes[i][1], i))
            s = notes[top][2]
            f = notes[top][1] - OPEN[s]
            if prev is not None:
                r, c = move_index(prev[0], prev[1], s, f)
                count[r][c] += 1
            prev = (s, f)
    most = max(max(r) for r in count) + alpha
    return [[int(round(-math.log2((c + alpha) / most))) for c in r] for r in count]


def shapes_of(pitches, w):
    """[(string per note, low, high, top string, cost, open strings)] as
    ShapeSearch keeps them: within the span when any shape is, the cheapest
    for each lowest fretted fret with open strings and without, the eight
    cheapest of those."""
    order = sorted(range(len(pitches)), key=lambda k: (pitches[k], k))
    found = []

    def enum(i, used, cur, hold):
        if i == len(order):
            found.append(list(cur))
            return
        p = pitches[order[i]]
        for s in range(6):
            f = p - OPEN[s]
            if used >> s & 1 or f < 0 or f > TOP_FRET:
                continue
            cur.append(s)
            fr = [x for x in (pitches[order[k]] - OPEN[cur[k]] for k in range(len(cur))) if x > 0]
            if not (hold and fr and max(fr) - min(fr) + 1 > SPAN):
                enum(i + 1, used | 1 << s, cur, hold)
            cur.pop()
    enum(0, 0, [], True)
    if not found:
        enum(0, 0, [], False)
    best = {}
    for a in found:
        fr = [pitches[order[k]] - OPEN[a[k]] for k in range(len(a))]
        ff = [x for x in fr if x > 0]
        low, high = (min(ff), max(ff)) if ff else (0, 0)
        cost = 0
        if len(a) == 1 and ff and a[0] == 5:
            cost += w['line_on_top']
        if ff:
            cost += w['span_per_fret'] * (high - low)
            cost += WIDE_PER_FRET * max(0, high - low + 1 - SPAN)
        strings = [0] * len(pitches)
        for k in range(len(a)):
            strings[order[k]] = a[k]
        shape = (strings, low, high, a[-1], cost, fr.count(0))
        key = (low, fr.count(0) > 0)
        if key not in best or cost < best[key][4]:
            best[key] = shape
    return sorted(best.values(), key=lambda s: (s[4], s[1]))[:SHAPES]


def open_cost(w, opens, notes, hand):
    if opens == 0:
        return 0
    if notes == 1:
        return w['open_line_away'] if hand > w['nut_frets'] else w['open_single']
    return opens * (w['open_away'] if hand > w['nut_frets'] else w['open_in_shape'])


def phrase_boxes(notes, cols, w):
    """Per column, the index finger's fret of its phrase's box, or None, as
    phrase_boxes in tabkit/placement/fingering_phrases.cpp: a phrase ends where
    no note starts for more than phrase_gap quarters; its box is the one of
    SPAN frets holding most of its notes (an open string counts for the boxes
    up to nut_frets), phrase_cover a note against each fret from line_height,
    the lower box on ties; none when fewer than phrase_line_share tenths of its
    columns are single notes."""
    gap = w['phrase_gap'] * QUARTER
    out = [None] * len(cols)
    start = 0
    for c in range(1, len(cols) + 1):
        if c < len(cols) and notes[cols[c][0]][0] - notes[cols[c - 1][0]][0] <= gap:
            continue
        pitches = [notes[i][1] for col in cols[start:c] for i in col]
        best, best_worth = None, None
        for h in range(1, TOP_FRET - SPAN + 2):
            covered = sum(1 for p in pitches
                          if any(h <= p - o <= h + SPAN - 1 for o in OPEN) or
                          (h <= w['nut_frets'] and p in OPEN))
            worth = w['phrase_cover'] * covered - abs(h - w['line_height'])
            if best is None or worth > best_worth:
                best, best_worth = h, worth
        singles = sum(1 for col in cols[start:c] if len(col) == 1)
        if 10 * singles < w['phrase_line_share'] * (c - start):
            best = None
        for k in range(start, c):
            out[k] = best
        start = c
    return out


def place(song, w):
    """The string of every note, by the search over (shape, hand)."""
    notes = song['notes']
    cols = bursts(notes, w['strum_ms'])
    boxes = phrase_boxes(notes, cols, w)
    prev = [(0, -1, -1, -1)]  # cost, shape, hand, top string
    prev_shapes, prev_ends = [], []
    trail, all_shapes = [], []
    moves = w.get('moves', MOVE_BITS)
    prev_top_pitch = None
    for col, box in zip(cols, boxes):
        onset = notes[col[0]][0]
        shapes = shapes_of([notes[i][1] for i in col], w)
        top_pitch = max(notes[i][1] for i in col)
        all_shapes.append(shapes)
        cur, back = [], []
        for k, (strings, low, high, top, scost, opens) in enumerate(shapes):
            best = {}  # hand: (cost, previous state)
            for j, (pc, pk, ph, ptop) in enumerate(prev):
                c = pc + scost
                if ptop >= 0 and top >= 0:
                    c += w['jump'] * abs(top - ptop)
                    r, m = move_index(ptop, prev_top_pitch - OPEN[ptop], top, top_pitch - OPEN[top])
                    c += w['move_weight'] * moves[r][m]
                if pk >= 0:
                    c += w['ringing_cut'] * sum(1 for s in strings if prev_ends[pk][s] > onset)
                if low == 0:  # open strings leave the hand where it was
                    hands = [(ph, c + open_cost(w, opens, len(col), ph))]
                else:
                    hands = []
                    for h in range(min(low, max(1, high - SPAN + 1)), low + 1):
                        moved = 0 if ph < 0 or ph == h else w['shift_start'] + w['shift_per_fret'] * abs(h - ph)
                        hands.append((h, c + moved))
                for h, tot in hands:
                    if h not in best or tot < best[h][0]:
                        best[h] = (tot, j)
            for h, (tot, j) in best.items():
                if low > 0:
                    height = w['chord_height'] if len(col) > 1 else w['line_height']
                    tot += w['height_per_fret'] * abs(h - height)
                    tot += w['reach'] * max(0, high - h - 2)
                    tot += w['high_per_fret'] * max(0, h - w['high_fret'])
                    if box is not None and len(col) == 1:
                        tot += w['phrase_pull'] * (max(0, box - low) + max(0, high - box - SPAN + 1))
                    tot += open_cost(w, opens, len(col), h)
                cur.append((tot, k, h, top))
                back.append(j)
        ends = []
        for strings, *_ in shapes:
            e = [0] * 6
            for i, s in zip(col, strings):
                e[s] = notes[i][4]
            ends.append(e)
        trail.append([(j, st[1]) for j, st in zip(back, cur)])
        prev, prev_shapes, prev_ends = cur, shapes, ends
        prev_top_pitch = top_pitch
    idx = min(range(len(prev)), key=lambda i: prev[i][0])
    got = [None] * len(notes)
    for c in range(len(cols) - 1, -1, -1):
        j, k = trail[c][idx]
        for i, s in zip(cols[c], all_shapes[c][k][0]):
            got[i] = s
        idx = j
    return got


def score(args):
    """(notes on the player's string, notes) of one excerpt."""
    song, w = args
    got = place(song, w)
    return sum(1 for n, g in zip(song['notes'], got) if g == n[2]), len(got)


# The musical cases of tests/tabkit/fingering_test.cpp. Each: columns of
# pitches, and the shapes wanted (lowest string first), or a property.
PENTATONIC = [45, 48, 50, 52, 55, 57, 60, 62, 64, 67, 69, 72, 69, 67, 64, 62, 60, 57, 55, 52, 50, 48, 45]
CASES = [
    ('open C', [[48, 52, 55, 60, 64]], ['x 3 2 0 1 0']),
    ('F barre', [[41, 48, 53, 57, 60, 65]], ['1 3 3 2 1 1']),
    ('open E', [[40, 47, 52, 56, 59, 64]], ['0 2 2 1 0 0']),
    ('open G', [[43, 47, 50, 55, 59, 67]], ['3 2 0 0 0 3']),
    ('open D', [[50, 57, 62, 66]], ['x x 0 2 3 2']),
    ('open E minor', [[40, 47, 52, 55, 59, 64]], ['0 2 2 0 0 0']),
    ('A barre', [[45, 52, 57, 61, 64, 69]], ['5 7 7 6 5 5']),
    ('open chords in turn', [[48, 52, 55, 60, 64], [43, 47, 50, 55, 59, 67], [50, 57, 62, 66],
                             [40, 47, 52, 55, 59, 64]],
     ['x 3 2 0 1 0', '3 2 0 0 0 3', 'x x 0 2 3 2', '0 2 2 0 0 0']),
    ('broken C', [[48], [52], [55], [60], [64]],
     ['x 3 x x x x', 'x x 2 x x x', 'x x x 0 x x', 'x x x x 1 x', 'x x x x x 0']),
    ('top E', [[64]], ['x x x x x 0']),
    ('E4 in a phrase at the seventh fret', [[71], [72], [71], [64], [71], [72], [71]],
     ['x x x x x 7', 'x x x x x 8', 'x x x x x 7', 'x x x x 5 x', 'x x x x x 7', 'x x x x x 8',
      'x x x x x 7']),
    ('F major scale in first position', [[p] for p in [53, 55, 57, 58, 60, 62, 64, 65]],
     ['x x 3 x x x', 'x x x 0 x x', 'x x x 2 x x', 'x x x 3 x x', 'x x x x 1 x', 'x x x x 3 x',
      'x x x x x 0', 'x x x x x 1']),
    ('fifth position', [[p] for p in PENTATONIC], 'fifth'),
    ('G major scale', [[55], [57], [59], [60], [62], [64], [66], [67]], 'span'),
    ('C major scale', [[48], [50], [52], [53], [55], [57], [59], [60]], 'span'),
    ('C5 to G5', [[72], [74], [76], [77], [79], [77], [76], [74], [72]], 'span'),
    ('melody over open bass', [[45, 74], [72], [40, 71], [69], [45, 71], [72], [40, 74]], 'bass'),
]

# The first bars of korvala's own tunes (tests/cli/realworld): (tick, pitch,
# ticks held), 960 ticks a quarter.
WALTZ = [(0, 60, 960), (0, 64, 960), (0, 67, 960), (960, 72, 960), (1920, 76, 960), (2880, 79, 960),
         (3840, 62, 960), (3840, 65, 960), (3840, 71, 960), (4800, 74, 960), (5760, 77, 960),
         (6720, 74, 960), (7680, 64, 960), (7680, 67, 960), (7680, 72, 960), (8640, 76, 960),
         (9600, 79, 960), (10560, 84, 960)]
# The reel in eighths: a pitch, or (pitch, eighths held).
REEL_TUNE = [67, 69, 71, 72, 74, 71, 67, 71, 72, 76, 74, 72, 71, 67, 67, 69, 69, 71, 72, 69, (74, 2),
             78, 76, 74, 71, 69, 66, (67, 4)] * 2 + \
    [(76, 2), 79, 76, 74, 71, 67, 71, 72, 71, 72, 74, (76, 2), 74, 71, 72, 71, 69, 67, 66, 67, 69, 66,
     (67, 2), (71, 2), (67, 4)] * 2


def eighths(tune):
    notes, t = [], 0
    for n in tune:
        p, d = n if isinstance(n, tuple) else (n, 1)
        notes.append((t, p, 480 * d - 2))
        t += 480 * d
    return notes


REEL = eighths(REEL_TUNE)
CASES += [
    ('waltz opening', WALTZ, 'no open string above'),
    ('reel', REEL, 'mean fret'),
]
OPEN_ABOVE = 12  # no chord holds an open string with a fret above this
REEL_MEAN_FRET = 12


def case_holds(w, columns, want):
    if isinstance(columns[0], tuple):
        notes = [(t, p, None, None, t + held) for t, p, held in columns]
    else:
        notes = [(c * 960, p, None, None, c * 960 + 480) for c, col in enumerate(columns) for p in col]
    got = place({'notes': notes}, w)
    frets = [n[1] - OPEN[g] for n, g in zip(notes, got)]

    def within_span(fs):
        fs = [x for x in fs if x > 0]
        return not fs or max(fs) - min(fs) + 1 <= SPAN
    if want == 'no open string above':
        chords = {}
        for n, f in zip(notes, frets):
            chords.setdefault(n[0], []).append(f)
        return not any(0 in fs and max(fs) > OPEN_ABOVE for fs in chords.values())
    if want == 'mean fret':
        return sum(frets) <= REEL_MEAN_FRET * len(frets)
    if want == 'span':
        return within_span(frets)
    if want == 'fifth':
        return all(5 <= f <= 8 for f in frets)
    if want == 'bass':
        low = [(g, f) for n, g, f in zip(notes, got, frets) if n[1] <= 45]
        high = [(g, f) for n, g, f in zip(notes, got, frets) if n[1] > 45]
        return all(f == 0 for _, f in low) and all(g >= 2 for g, _ in high) and \
            within_span([f for _, f in high])
    shapes = {}
    for n, g in zip(notes, got):
        shapes.setdefault(n[0], ['x'] * 6)[g] = str(n[1] - OPEN[g])
    return [' '.join(shapes[t]) for t in sorted(shapes)] == want


def failed_cases(w):
    return [name for name, columns, want in CASES if not case_holds(w, columns, want)]


def agreement(songs, w, pool):
    res = pool.map(score, [(s, w) for s in songs])
    return sum(a for a, _ in res) / max(1, sum(b for _, b in res))


def fit(songs, pool, rounds, start=WEIGHTS, log=None):
    """The weights, and under 'moves' the table learned from songs.

    A change is kept when it breaks fewer musical cases, or as many and more
    notes land on the players' strings; so from a start that breaks some the
    search mends them first. The result must break none."""
    w = dict(start, moves=learn_moves(songs))
    broken = len(failed_cases(w))
    best = agreement(songs, w, pool)
    for r in range(rounds):
        improved = False
        for name, values in GRID.items():
            for v in values:
                if v == w[name]:
                    continue
                t = dict(w, **{name: v})
                b = len(failed_cases(t))
                if b > broken:
                    continue
                s = agreement(songs, t, pool)
                if b < broken or s > best + 1e-12:
                    best, broken, w, improved = s, b, t, True
            if log:
                log('round %d %s=%s  %.4f' % (r + 1, name, w[name], best))
        if not improved:
            break
    if broken:
        raise SystemExit('the fit ends with musical cases broken: ' + ', '.join(failed_cases(w)))
    return w, best


def mended(start):
    """The weights nearest start, in the search's own steps, under which every
    musical case holds: one weight changed at a time, in GRID order, while
    that breaks fewer cases, then two at a time; no excerpt is read, so the
    point is the same for every fold."""
    w = dict(start)
    broken = len(failed_cases(w))
    steps = [(n, v) for n, values in GRID.items() for v in values]
    while broken:
        better = None
        for n, v in steps:
            if v != w[n] and len(failed_cases(dict(w, **{n: v}))) < broken:
                better = {n: v}
                break
        for (n, v), (m, u) in ((a, b) for i, a in enumerate(steps) for b in steps[i + 1:]):
            if better:
                break
            if n != m and v != w[n] and u != w[m] and \
                    len(failed_cases(dict(w, **{n: v, m: u}))) < broken:
                better = {n: v, m: u}
        if not better:
            raise SystemExit('no weights near the start hold: ' + ', '.join(failed_cases(w)))
        w.update(better)
        broken = len(failed_cases(w))
    return w


def named(w):
    return {k: v for k, v in w.items() if k != 'moves'}


def cpp_table(moves):
    return '{{\n' + ',\n'.join('    {' + ', '.join('%2d' % v for v in row) + '}' for row in moves) + ',\n}}'


def folds(songs, pool, rounds):
    """Per player: (the weights fitted without them from START,
    [(song, hits, notes)])."""
    out = {}
    start = mended(START)
    print('every fold starts from %s' % json.dumps(named(start)), file=sys.stderr, flush=True)
    for p in sorted(set(s['player'] for s in songs)):
        w, _ = fit([s for s in songs if s['player'] != p], pool, rounds, start=start)
        held = [s for s in songs if s['player'] == p]
        res = pool.map(score, [(s, w) for s in held])
        out[p] = (w, [(s, a, b) for s, (a, b) in zip(held, res)])
    return out


def main(argv):
    if not argv or argv[0].startswith('-'):
        print(__doc__.strip())
        return 2
    folder = argv[0]
    rounds = int(argv[argv.index('--rounds') + 1]) if '--rounds' in argv else 4
    jobs = int(argv[argv.index('--jobs') + 1]) if '--jobs' in argv else 8
    songs = load(folder)
    with Pool(jobs) as pool:
        if '--eval' in argv:
            w = dict(WEIGHTS)
            for kv in argv[argv.index('--eval') + 1:]:
                if '=' in kv:
                    k, v = kv.split('=')
                    if k not in w:
                        raise SystemExit('no weight named ' + k)
                    w[k] = float(v)
            res = pool.map(score, [(s, w) for s in songs])
            for mode in ('comp', 'solo', None):
                a = sum(r[0] for r, s in zip(res, songs) if mode in (None, s['mode']))
                b = sum(r[1] for r, s in zip(res, songs) if mode in (None, s['mode']))
                print('%-5s %6d notes  string %5.1f%%' % (mode or 'all', b, 100.0 * a / b))
            print('musical cases broken: %s' % (', '.join(failed_cases(w)) or 'none'))
            return 0
        if '--table' in argv:
            print(cpp_table(learn_moves(songs)))
            return 0
        if '--folds' in argv:
            hits = notes = 0
            for p, (w, rows) in folds(songs, pool, rounds).items():
                a, b = sum(r[1] for r in rows), sum(r[2] for r in rows)
                hits, notes = hits + a, notes + b
                print('player %s  held out %5.1f%% of %d notes  %s' % (p, 100.0 * a / b, b, json.dumps(named(w))),
                      flush=True)
            print('leave-one-player-out: %.1f%% of %d notes' % (100.0 * hits / notes, notes))
            return 0
        w, best = fit(songs, pool, rounds, log=lambda m: print(m, file=sys.stderr, flush=True))
        print('all players: %.1f%%  %s' % (100 * best, json.dumps(named(w))))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
