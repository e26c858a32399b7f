// The page's join of single-track outputs (web/join.js): with one shift for
// every track, the tracks converted one by one and joined must be korvala's
// own run over all of them, byte for byte, for every fixture and format.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import vm from 'node:vm';

import { ROOT, haveKorvala, korvalaList, runKorvala } from './support.mjs';

const context = { self: {} };
vm.runInNewContext(fs.readFileSync(path.join(ROOT, 'web/join.js'), 'utf8'), context);
const { joinOutputs } = context.self;

const SONGS = ['tests/cli/realworld/reel.mid', 'tests/cli/realworld/duet.mid',
               'tests/cli/realworld/waltz.mid', 'tests/win/fixtures/demo.mid'];

// A bass, a banjo and a violin, four notes each: no guitar among them, so
// every track is of another instrument than the guitar's document.
function withoutGuitar() {
  const chunks = [[33, [28, 33, 38, 43], 'Bass'], [105, [62, 67, 71, 74], 'Banjo'], [40, [55, 62, 69, 76], 'Violin']]
    .map(([program, pitches, name]) => {
      const track = [0x00, 0xFF, 0x03, name.length, ...Buffer.from(name), 0x00, 0xC0, program];
      for (const p of pitches) track.push(0x00, 0x90, p, 90, 0x60, 0x80, p, 0);
      track.push(0x00, 0xFF, 0x2F, 0x00);
      return [...Buffer.from('MTrk'), 0, 0, 0, track.length, ...track];
    });
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tab-join-')), 'trio.mid');
  fs.writeFileSync(file, Buffer.from([...Buffer.from('MThd'), 0, 0, 0, 6, 0, 1, 0, chunks.length, 0, 96, ...chunks.flat()]));
  return file;
}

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

  // Each track's own instrument, or one for all of them, or a tuning whose
  // count of notes names one: the join is still korvala's run over them all.
  test('tracks of instruments other than the guitar, none of it among them', () => {
    const file = withoutGuitar();
    const name = path.basename(file);
    for (const options of [[], ['--instrument', 'bass'], ['--instrument', 'banjo'], ['--tuning', 'D2,A2,D3,G3']]) {
      for (const tracks of [[1, 2], [2, 3], [1, 2, 3]]) {
        for (const format of ['json', 'musicxml', 'ascii']) {
          const run = (t) => runKorvala(file, name, ['--format', format, '--tracks', t.join(','), '--transpose', '0',
                                                     ...options]).toString();
          assert.equal(joinOutputs(format, tracks.map((t) => run([t]))), run(tracks),
                       `${format} ${options.join(' ')} tracks ${tracks}`);
        }
      }
    }
  });

  test('a document korvala did not write, or of another song, is refused', () => {
    for (const format of ['json', 'musicxml'])
      assert.throws(() => joinOutputs(format, ['{}', '{}']), /not a korvala/, format);
    const reel = path.join(ROOT, 'tests/cli/realworld/reel.mid');
    const duet = path.join(ROOT, 'tests/cli/realworld/duet.mid');
    const json = (file) => runKorvala(file, path.basename(file), ['--format', 'json', '--tracks', '2']).toString();
    assert.throws(() => joinOutputs('json', [json(reel), json(duet)]), /different songs/);
  });
});
