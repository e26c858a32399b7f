"""Counts the playing techniques korvala finds per track on the real-world
fixtures, for bench/README.md: how often each rule fires on ordinary files.

    python3 bench/techniques_table.py KORVALA FILE.mid ...
"""
import collections
import json
import os
import subprocess
import sys

KINDS = ('bend', 'vibrato', 'hammer-on', 'pull-off', 'slide', 'slide-in', 'slide-out',
         'palm-mute', 'harmonic', 'let-ring', 'dead')


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip())
        return 2
    korvala, files = argv[0], argv[1:]
    print('| file | track | program | notes | ' + ' | '.join(KINDS) + ' |')
    print('|---|---|---|---|' + '---|' * len(KINDS))
    for path in files:
        doc = json.loads(subprocess.run([korvala, '-f', 'json', path], check=True,
                                        capture_output=True).stdout)
        for track in doc['tracks']:
            counts = collections.Counter()
            for column in track['columns']:
                for note in column['notes']:
                    for t in note.get('techniques', []):
                        counts[t['type']] += 1
            cells = ' | '.join(str(counts[k]) if counts[k] else '.' for k in KINDS)
            print('| %s | %d | %s | %d | %s |' % (os.path.basename(path), track['number'],
                                                   track['program'], track['note_count'], cells))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
