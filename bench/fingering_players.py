#!/usr/bin/env python3
"""String agreement with real guitarists, per player and per style.

  python3 bench/fingering_players.py DATA_DIR --korvala KORVALA [--before KORVALA]
                                     [--rounds N] [--jobs N]

Scores korvala's default placement on every excerpt of DATA_DIR (the GuitarSet
training split) with the data's own judge.py, and prints a Markdown table:
per player and style (comp, solo), the share of notes on the player's string
for the build before the fit (--before, with its defaults and with
--merge 30 --max-span 3), for KORVALA, and for the same model with weights
fitted leaving that player out (bench/fingering_fit.py --folds, each fold's
search from the hand-set weights before any fit, fingering_fit.START), the
figure for players the fit did not see. KORVALA's own weights were fitted on
every player, so its column is not a held-out figure.
"""
import importlib.util
import json
import os
import subprocess
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fingering_fit  # noqa: E402


_judges = {}


def judge_module(folder):
    """The data's judge.py, loaded once a process."""
    if folder not in _judges:
        where = importlib.util.spec_from_file_location('judge', os.path.join(folder, 'judge.py'))
        module = importlib.util.module_from_spec(where)
        where.loader.exec_module(module)
        _judges[folder] = module
    return _judges[folder]


def run_korvala(args):
    folder, korvala, extra, name = args
    judge = judge_module(folder)
    truth = json.load(open(os.path.join(folder, name + '.truth.json')))
    cmd = [korvala, '--format', 'json'] + extra + [os.path.join(folder, name + '.mid')]
    r = subprocess.run(cmd, capture_output=True, timeout=300)
    if r.returncode != 0:
        raise SystemExit('%s: exit %d: %s' % (name, r.returncode, r.stderr[:300]))
    tol = 40.0 * truth.get('division', 960) / 500.0  # judge.py's default, 40 ms at 120 bpm
    c = judge.score(truth['notes'], judge.korvala_notes(json.loads(r.stdout)), tol)
    return c['string'], c['notes']


def main(argv):
    if not argv or argv[0].startswith('-') or '--korvala' not in argv:
        print(__doc__.strip())
        return 2
    folder = argv[0]
    opt = lambda name, default: argv[argv.index(name) + 1] if name in argv else default
    korvala, before = opt('--korvala', None), opt('--before', None)
    rounds, jobs = int(opt('--rounds', 4)), int(opt('--jobs', 8))
    judge_module(folder)  # fails early when the folder has no judge.py
    songs = fingering_fit.load(folder)
    names = [s['name'] for s in songs]

    runs = []  # (label, per excerpt (hits, notes))
    with Pool(jobs) as pool:
        if before:
            for label, extra in (('before', []), ('before, --merge 30 --max-span 3',
                                                  ['--merge', '30', '--max-span', '3'])):
                runs.append((label, pool.map(run_korvala, [(folder, before, extra, n) for n in names])))
        runs.append(('now', pool.map(run_korvala, [(folder, korvala, [], n) for n in names])))
        held = {}
        for _p, (_w, rows) in fingering_fit.folds(songs, pool, rounds).items():
            for s, a, b in rows:
                held[s['name']] = (a, b)
        runs.append(('now, fit without the player', [held[n] for n in names]))

    groups = []
    for p in sorted(set(s['player'] for s in songs)):
        for mode in ('comp', 'solo'):
            groups.append(('%s %s' % (p, mode), lambda s, p=p, mode=mode: s['player'] == p and s['mode'] == mode))
    for mode in ('comp', 'solo'):
        groups.append(('all %s' % mode, lambda s, mode=mode: s['mode'] == mode))
    groups.append(('all', lambda s: True))

    print('| player, style | notes | ' + ' | '.join(label for label, _ in runs) + ' |')
    print('|---|---:|' + '---:|' * len(runs))
    for label, keep in groups:
        picked = [k for k, s in enumerate(songs) if keep(s)]
        notes = sum(len(songs[k]['notes']) for k in picked)
        cells = []
        for _label, res in runs:
            hits = sum(res[k][0] for k in picked)
            cells.append('%.1f%%' % (100.0 * hits / notes))
        bold = '**%s**' if label.startswith('all') else '%s'
        print('| ' + bold % label + ' | %d | ' % notes + ' | '.join(cells) + ' |')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
