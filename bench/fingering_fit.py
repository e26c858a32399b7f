#!/usr/bin/env python3
"""Fit the playable placement's weights to real guitarists' string choices.

  python3 bench/fingering_fit.py DATA_DIR [--folds] [--rounds N] [--jobs N]

DATA_DIR holds NAME.truth.json files (the GuitarSet training split): each note's
tick, pitch, string (1 = high e) and fret as the player chose them. The model
here is the one tabkit/placement/fingering.cpp implements: columns from bursts
of onsets, per column the shapes a hand can hold, and a Viterbi search over
shape and hand position with named cost terms. The weights are fitted by a
deterministic coordinate search (each weight in turn over a fixed grid, the
best kept, rounds until nothing improves). With --folds the fit is repeated
leaving one player out at a time and the figure reported for each player is
for the fit that did not see them. Python standard library only.
"""
import json
import os
import sys
from multiprocessing import Pool

OPEN = [40, 45, 50, 55, 59, 64]  # low E first, as Tuning::open
TOP_FRET = 21
SPAN = 4
SHAPES = 8
PROFILE_MS = 40
SEC_PER_TICK = 1 / 1920.0
NOTE_TICKS = 480  # 250 ms: how long the MIDI files hold a note (see the data's README)

# The weights tabkit/placement/fingering.cpp uses, as fitted by this script.
START = {"burst_ms": 40, "shift_start": 1, "shift_per_fret": 24, "span_per_fret": 0, "jump": 4, "height_target": 4, "height_per_fret": 1, "open_far": 0, "open_nut": -4, "cut": 0, "open_single": 0, "nut": 1, "box": 4, "fret_move": 0, "solo_target": 3, "reach": 3}
DEFAULT = {
    'burst_ms': 50,
    'shift_start': 3, 'shift_per_fret': 4, 'span_per_fret': 1, 'jump': 1,
    'height_target': 0, 'height_per_fret': 1,
    'open_far': 0, 'open_nut': 0, 'cut': 0, 'open_single': 0, 'nut': 3, 'box': 4, 'fret_move': 0, 'solo_target': 0, 'reach': 0,
}


def load(folder):
    songs = []
    for f in sorted(os.listdir(folder)):
        if not f.endswith('.truth.json'):
            continue
        d = json.load(open(os.path.join(folder, f)))
        notes = [(t, p, 6 - s, fr) for t, p, s, fr, _sec in d['notes']]
        notes.sort(key=lambda n: (n[0], n[1]))
        # How long the MIDI file holds each note: 250 ms, or to a tick before
        # the same pitch sounds again.
        ends, next_start = [], {}
        for t, p, _s, _f in reversed(notes):
            nxt = next_start.get(p)
            ends.append(t + (NOTE_TICKS if nxt is None or nxt == t else min(NOTE_TICKS, nxt - t - 1)))
            next_start[p] = t
        ends.reverse()
        notes = [n + (e,) for n, e in zip(notes, ends)]
        songs.append({'name': d['excerpt'], 'player': d['player'], 'mode': d['mode'],
                      'notes': notes})
    return songs


def reach(pitch):
    return [s for s in range(6) if 0 <= pitch - OPEN[s] <= TOP_FRET]


def can_hold(pitches):
    """Whether every pitch has a string of its own."""
    used = [False] * 6

    def go(i):
        if i == len(pitches):
            return True
        for s in reach(pitches[i]):
            if not used[s]:
                used[s] = True
                if go(i + 1):
                    return True
                used[s] = False
        return False
    return go(0)


def bursts(notes, window_ms):
    """Columns: a note joins the column whose first onset is at most window_ms
    before it, unless its pitch is already there or the strings cannot hold
    it too; either ends the burst."""
    cols = []
    win = window_ms / 1000.0 / SEC_PER_TICK
    cur = []
    for i, n in enumerate(notes):
        if cur:
            first = notes[cur[0]][0]
            pitches = [notes[j][1] for j in cur]
            if n[0] == first or (n[0] - first <= win + 1e-9 and n[1] not in pitches
                                 and len(cur) < 6):
                cur.append(i)
                continue
            cols.append(cur)
        cur = [i]
    if cur:
        cols.append(cur)
    return cols


def shapes_of(pitches, w):
    """[(strings per note, low, high, top string, cost)] as ShapeSearch keeps them."""
    order = sorted(range(len(pitches)), key=lambda k: (pitches[k], k))
    found = []

    def enum(i, used, cur, hold):
        if i == len(order):
            found.append(list(cur))
            return
        p = pitches[order[i]]
        for s in range(6):
            if used >> s & 1:
                continue
            f = p - OPEN[s]
            if f < 0 or f > TOP_FRET:
                continue
            cur.append(s)
            if hold:
                fr = [pitches[order[k]] - OPEN[cur[k]] for k in range(len(cur))]
                fr = [x for x in fr if x > 0]
                if fr and max(fr) - min(fr) + 1 > SPAN:
                    cur.pop()
                    continue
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
        if ff:
            cost += w['span_per_fret'] * (high - low)
            if high - low + 1 > SPAN:
                cost += 50 * (high - low + 1 - SPAN)
        strings = [0] * len(pitches)
        for k in range(len(a)):
            strings[order[k]] = a[k]
        opens = sum(1 for x in fr if x == 0)
        top = a[-1] if a else -1
        if low not in best or cost < best[low][4]:
            best[low] = (strings, low, high, top, cost, opens)
    out = sorted(best.values(), key=lambda s: (s[4], s[1]))
    return out[:SHAPES]


def open_cost(w, opens, notes, hand):
    if notes == 1:
        return w['open_single']
    return opens * (w['open_far'] if hand > w['nut'] else w['open_nut'])


def place(song, w):
    """Strings per note, by the Viterbi search over (shape, hand)."""
    notes = song['notes']
    cols = bursts(notes, w['burst_ms'])
    T, Hp = w['height_target'], w['height_per_fret']
    # states: list of (cost, back, shape index, hand, top, ends per string)
    prev = [(0, -1, -1, -1, -1, None)]
    prev_shp = []
    trail = []
    all_shapes = []
    for col in cols:
        pitches = [notes[i][1] for i in col]
        onset = notes[col[0]][0]
        shp = shapes_of(pitches, w)
        all_shapes.append(shp)
        cur = []
        for k, (strings, low, high, top, scost, opens) in enumerate(shp):
            if low > 0:
                hands = range(min(low, max(1, high - int(w['box']) + 1)), low + 1)
            else:
                hands = None
            # which previous states does this follow best, per hand
            best = {}
            for j, (pc, _b, pk, ph, ptop, pend) in enumerate(prev):
                c = pc
                if ptop >= 0 and top >= 0:
                    c += w['jump'] * abs(top - ptop)
                plow = prev_shp[pk][1] if pk >= 0 else 0
                if low > 0 and plow > 0:
                    c += w['fret_move'] * abs(low - plow)
                if pend is not None and w['cut']:
                    for s in strings:
                        if pend[s] > onset:
                            c += w['cut']
                if hands is None:
                    h = ph
                    oc = 0
                    if opens:
                        oc = open_cost(w, opens, len(col), h)
                    tot = c + scost + oc
                    if h not in best or tot < best[h][0]:
                        best[h] = (tot, j)
                else:
                    for h in hands:
                        sc = 0 if ph < 0 or ph == h else w['shift_start'] + w['shift_per_fret'] * abs(h - ph)
                        tot = c + sc
                        if h not in best or tot < best[h][0]:
                            best[h] = (tot, j)
            for h, (tot, j) in best.items():
                extra = 0
                if hands is not None:
                    extra += Hp * abs(h - (T if len(col) > 1 else w['solo_target']))
                    extra += w['reach'] * max(0, high - h - 2)
                    if opens:
                        extra += open_cost(w, opens, len(col), h)
                cur.append((tot + extra, j, k, h, top, None))
        # ends per string of each state: this column's notes
        ends_by_shape = []
        for strings, *_ in shp:
            e = [0] * 6
            for i, s in zip(col, strings):
                e[s] = notes[i][4]
            ends_by_shape.append(e)
        cur = [(c, j, k, h, t, ends_by_shape[k]) for (c, j, k, h, t, _e) in cur]
        trail.append([(j, k) for (_c, j, k, _h, _t, _e) in cur])
        prev = cur
        prev_shp = shp
    idx = min(range(len(prev)), key=lambda i: prev[i][0])
    got = [None] * len(notes)
    for c in range(len(cols) - 1, -1, -1):
        j, k = trail[c][idx]
        for i, s in zip(cols[c], all_shapes[c][k][0]):
            got[i] = s
        idx = j
    return got


def profile(song):
    """'chords' when most notes sound in columns of two or more, else 'lines'."""
    cols = bursts(song['notes'], PROFILE_MS)
    together = sum(len(c) for c in cols if len(c) > 1)
    return 'chords' if 2 * together > len(song['notes']) else 'lines'


def score(song, w):
    got = place(song, w)
    return sum(1 for n, g in zip(song['notes'], got) if g == n[2]), len(got)


def _score(args):
    song, w = args
    return score(song, w)


GRID = {
    'burst_ms': [0, 20, 25, 30, 35, 40],
    'shift_start': [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32],
    'shift_per_fret': [0, 1, 2, 3, 4, 6, 8, 12, 16, 24],
    'span_per_fret': [0, 1, 2, 3, 4],
    'jump': [0, 1, 2, 3, 4],
    'height_target': [0, 2, 3, 4, 5, 6, 7, 8],
    'height_per_fret': [0, 1, 2, 3, 4],
    'open_far': [0, 2, 4, 6, 8, 12, 20, 30],
    'open_nut': [-4, -2, 0, 2, 4],
    'cut': [0, 2, 4, 8, 16, 32],
    'open_single': [-4, 0, 2, 4, 6, 8, 12, 20],
    'nut': [0, 1, 2, 3, 4, 5],
    'box': [4, 5, 6],
    'fret_move': [0, 1, 2, 3, 4, 6, 8],
    'solo_target': [0, 2, 3, 4, 5, 6, 7, 8, 9],
    'reach': [0, 1, 2, 3, 4, 6, 8],
}


# The musical cases of tests/tabkit/fingering_test.cpp: a weight set that
# breaks one of them is not a candidate, however well it agrees with players.
# Each case: columns of pitches, and the shapes wanted (lowest string first),
# or a test of the placements.
PENTATONIC = [45, 48, 50, 52, 55, 57, 60, 62, 64, 67, 69, 72, 69, 67, 64, 62, 60, 57, 55, 52, 50, 48, 45]
CASES = [
    ('open C', [[48, 52, 55, 60, 64]], ['x 3 2 0 1 0']),
    ('F barre', [[41, 48, 53, 57, 60, 65]], ['1 3 3 2 1 1']),
    ('open E', [[40, 47, 52, 56, 59, 64]], ['0 2 2 1 0 0']),
    ('open G', [[43, 47, 50, 55, 59, 67]], ['3 2 0 0 0 3']),
    ('open D', [[50, 57, 62, 66]], ['x x 0 2 3 2']),
    ('open E minor', [[40, 47, 52, 55, 59, 64]], ['0 2 2 0 0 0']),
    ('A barre', [[45, 52, 57, 61, 64, 69]], ['5 7 7 6 5 5']),
    ('broken C', [[48], [52], [55], [60], [64]],
     ['x 3 x x x x', 'x x 2 x x x', 'x x x 0 x x', 'x x x x 1 x', 'x x x x x 0']),
    ('top E', [[64]], ['x x x x x 0']),
    # A minor pentatonic over two octaves, up and back: one box at the fifth fret.
    ('fifth position', [[p] for p in PENTATONIC],
     ['5 x x x x x',
      '8 x x x x x',
      'x 5 x x x x',
      'x 7 x x x x',
      'x x 5 x x x',
      'x x 7 x x x',
      'x x x 5 x x',
      'x x x 7 x x',
      'x x x x 5 x',
      'x x x x 8 x',
      'x x x x x 5',
      'x x x x x 8',
      'x x x x x 5',
      'x x x x 8 x',
      'x x x x 5 x',
      'x x x 7 x x',
      'x x x 5 x x',
      'x x 7 x x x',
      'x x 5 x x x',
      'x 7 x x x x',
      'x 5 x x x x',
      '8 x x x x x',
      '5 x x x x x']),
    ('G major scale', [[55], [57], [59], [60], [62], [64], [66], [67]], 'span'),
    ('C major scale', [[48], [50], [52], [53], [55], [57], [59], [60]], 'span'),
    ('C5 to G5', [[72], [74], [76], [77], [79], [77], [76], [74], [72]], 'span'),
    ('melody over open bass', [[45, 74], [72], [40, 71], [69], [45, 71], [72], [40, 74]], 'bass'),
]


def case_song(columns):
    notes = []
    for c, col in enumerate(columns):
        for p in col:
            notes.append((c * 960, p, None, None, c * 960 + 480))
    return {'notes': notes}


def shape_strings(song, got):
    out = {}
    for n, g in zip(song['notes'], got):
        out.setdefault(n[0], ['x'] * 6)[g] = str(n[1] - OPEN[g])
    return [' '.join(out[t]) for t in sorted(out)]


def holds_cases(w):
    for name, columns, want in CASES:
        song = case_song(columns)
        got = place(song, w)
        frets = [n[1] - OPEN[g] for n, g in zip(song['notes'], got)]
        if want == 'span':
            f = [x for x in frets if x > 0]
            if f and max(f) - min(f) + 1 > SPAN:
                return False
        elif want == 'bass':
            melody = []
            for n, g, f in zip(song['notes'], got, frets):
                if n[1] <= 45:
                    if f != 0:
                        return False
                else:
                    if g < 2:
                        return False
                    melody.append(f)
            f = [x for x in melody if x > 0]
            if f and max(f) - min(f) + 1 > SPAN:
                return False
        elif shape_strings(song, got) != want:
            return False
    return True


def total(songs, w, pool):
    if not holds_cases(w):
        return -1
    res = pool.map(_score, [(s, w) for s in songs])
    return sum(a for a, _ in res) / max(1, sum(b for _, b in res))


def fit(songs, start, pool, rounds, log=None):
    w = dict(start)
    best = total(songs, w, pool)
    for r in range(rounds):
        improved = False
        for name, values in GRID.items():
            for v in values:
                if v == w[name]:
                    continue
                t = dict(w)
                t[name] = v
                s = total(songs, t, pool)
                if s > best + 1e-12:
                    best, w, improved = s, t, True
            if log:
                log('round %d %s=%s  %.4f' % (r + 1, name, w[name], best))
        if not improved:
            break
    return w, best


def main(argv):
    if not argv:
        print(__doc__.strip())
        return 2
    folder = argv[0]
    rounds = int(argv[argv.index('--rounds') + 1]) if '--rounds' in argv else 4
    jobs = int(argv[argv.index('--jobs') + 1]) if '--jobs' in argv else 8
    songs = load(folder)
    if '--mode' in argv:
        songs = [s for s in songs if s['mode'] == argv[argv.index('--mode') + 1]]
    log = lambda m: print(m, file=sys.stderr, flush=True)
    with Pool(jobs) as pool:
        if '--eval' in argv:
            w = dict(DEFAULT)
            for kv in argv[argv.index('--eval') + 1:]:
                if '=' in kv:
                    k, v = kv.split('=')
                    w[k] = float(v)
            res = pool.map(_score, [(s, w) for s in songs])
            for mode in ('comp', 'solo', None):
                a = sum(r[0] for r, s in zip(res, songs) if mode in (None, s['mode']))
                b = sum(r[1] for r, s in zip(res, songs) if mode in (None, s['mode']))
                if b:
                    print('%-5s %6d notes  string %5.1f%%' % (mode or 'all', b, 100.0 * a / b))
            return 0
        if '--folds' in argv:
            players = sorted(set(s['player'] for s in songs))
            rows = []
            for p in players:
                held = [s for s in songs if s['player'] == p]
                train = [s for s in songs if s['player'] != p]
                w, tr = fit(train, START, pool, rounds)
                res = pool.map(_score, [(s, w) for s in held])
                rows.append((p, held, res, w, tr))
                a = sum(r[0] for r in res)
                b = sum(r[1] for r in res)
                print('player %s  train %.1f%%  held out %.1f%% (%d notes)  %s' %
                      (p, 100 * tr, 100.0 * a / b, b, json.dumps(w)), flush=True)
            a = sum(r[0] for row in rows for r in row[2])
            b = sum(r[1] for row in rows for r in row[2])
            print('leave-one-player-out: %.1f%% of %d notes' % (100.0 * a / b, b))
            return 0
        w, best = fit(songs, START, pool, rounds, log)
        print('all players: %.1f%%  %s' % (100 * best, json.dumps(w)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
