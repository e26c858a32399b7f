// The page's join of single-track outputs (web/join.js): with one shift for
// every track, the tracks converted one by one and joined must be korvala's
// own run over all of them, byte for byte, for every fixture and format.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import vm from 'node:vm';

import { ROOT, haveKorvala, korvalaList, runKorvala } from './support.mjs';

const context = { self: {} };
vm.runInNewContext(fs.readFileSync(path.join(ROOT, 'web/join.js'), 'utf8'), context);
const { joinOutputs } = context.self;

const SONGS = ['tests/cli/realworld/reel.mid', 'tests/cli/realworld/duet.mid',
               'tests/cli/realworld/waltz.mid', 'tests/win/fixtures/demo.mid'];

function tracksWithNotes(file) {
  return korvalaList(file, path.basename(file)).split('\n').slice(1, -1)
    .map((line) => line.trim().split(/\s+/)).filter((f) => f[1] !== '0').map((f) => Number(f[0]));
}

// Formats with the options that change their layout.
const CASES = [
  ['ascii', ['--width', '60']],
  ['ascii', ['--stats', '--chord-names']],
  ['json', ['--stats']],
  ['musicxml', []],
  ['musicxml', ['--notation']],
];

describe('joining single-track outputs', () => {
  test('equals korvala over all the tracks at once', () => {
    assert.ok(haveKorvala());
    for (const song of SONGS) {
      const file = path.join(ROOT, song);
      const name = path.basename(file);
      const tracks = tracksWithNotes(file);
      assert.ok(tracks.length > 1, `${song} has one track with notes`);
      for (const [format, extra] of CASES) {
        // One shift for every track, so that a track alone is placed as
        // beside the others.
        const run = (t) => runKorvala(file, name, ['--format', format, '--tracks', t.join(','), '--transpose', '0',
                                                   ...extra]).toString();
        const joined = joinOutputs(format, tracks.map((t) => run([t])));
        assert.equal(joined, run(tracks), `${song} ${format} ${extra.join(' ')}`);
      }
    }
  });

  test('a document korvala did not write is refused', () => {
    for (const format of ['json', 'musicxml'])
      assert.throws(() => joinOutputs(format, ['{}', '{}']), /not a korvala/, format);
  });
});
