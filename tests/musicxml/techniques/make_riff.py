"""Writes riff.mid: a guitar riff with a bend and release, hammer-ons and
pull-offs, vibrato, a pre-bend and release, a palm-muted chug, a slide into a
note, a slide in from below, a natural harmonic and a dead note, encoded as
tab editors write them (the pitch wheel, legato steps, the muted and
harmonics programs).

    python3 make_riff.py riff.mid
"""
import struct
import sys

DIVISION = 480


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def wheel(tick, cents, range_cents=200):
    share = cents / range_cents
    value = 8192 + round(share * (8191 if cents >= 0 else 8192))
    return (tick, 1, [0xE0, value & 0x7F, value >> 7])


def note(tick, pitch, velocity, length):
    return [(tick, 2, [0x90, pitch, velocity]), (tick + length, 0, [0x80, pitch, 0])]


def program(tick, number):
    return (tick, 0, [0xC0, number])


def riff():
    ev = [program(0, 27)]
    ev += note(0, 67, 100, 960)
    ev += [wheel(t, c) for t, c in ((120, 0), (240, 100), (360, 200), (600, 200), (720, 100), (840, 0))]
    ev += note(960, 60, 100, 240) + note(1200, 62, 70, 240) + note(1440, 60, 70, 480)
    ev += note(1920, 64, 100, 960)
    ev += [wheel(1980 + 90 * k, c) for k, c in enumerate((0, 30, 0, -30, 0, 30, 0, -30, 0))]
    ev += [wheel(2880, 200)] + note(2880, 69, 100, 960) + [wheel(3300, 100), wheel(3500, 0)]
    ev += [n for k in range(8) for n in note(3840 + 240 * k, 40, 100, 60)]
    ev += note(5760, 62, 100, 480) + [wheel(6060, 100), wheel(6180, 200), wheel(6240, 0)]
    ev += note(6240, 64, 100, 480)
    ev += [wheel(6720, -200)] + note(6720, 65, 100, 480) + [wheel(6780, -100), wheel(6840, 0)]
    ev += [program(7200, 31)] + note(7200, 52, 100, 480)
    ev += [program(7680, 28)] + note(7680, 45, 1, 30) + [program(8160, 27)] + note(8160, 40, 100, 480)
    return ev


def smf(events):
    events = sorted(events, key=lambda e: (e[0], e[1]))
    data, last = b'', 0
    for tick, _order, message in events:
        data += vlq(tick - last) + bytes(message)
        last = tick
    data += vlq(0) + b'\xff\x2f\x00'
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, DIVISION)
    return header + b'MTrk' + struct.pack('>I', len(data)) + data


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as out:
        out.write(smf(riff()))
