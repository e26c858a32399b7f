// korvala's MusicXML of other instruments read by alphaTab in Node: each
// part's tuning, and every placed note's string, fret and sounding pitch,
// as korvala's JSON places it. alphaTab sounds a note at its line's tuning
// plus the capo plus the fret, so the banjo's short fifth string is written
// by its own frets (the JSON's are the neck's) and, under a capo, on a line
// tuned that much lower, as far as its start.
//
//   node tests/musicxml/alphatab_instruments.mjs KORVALA ALPHATAB_MODULE REALWORLD_DIR
//
// Exit status 0 when every part reads back as placed, 1 when one does not,
// 77 when alphaTab is not installed (scripts/web.sh build installs it).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [korvala, alphaTabModule, realworld] = process.argv.slice(2);
if (!fs.existsSync(alphaTabModule)) {
  console.log(`alphaTab is not installed (${alphaTabModule}): skipped`);
  process.exit(77);
}
const alphaTab = await import(pathToFileURL(alphaTabModule).href);

function run(args, file) {
  const r = spawnSync(korvala, [...args, file], { maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, `korvala ${args.join(' ')} ${file}: ${r.stderr}`);
  return r.stdout;
}

// Each track's placed notes in time order, within a column by string, as
// "string:fret:pitch" with the fret alphaTab must read; the staff's lines as
// it must read them, highest first; and how many notes lie on a short string.
function fromJson(doc) {
  return doc.tracks.map((t) => {
    const tuning = t.tuning ?? doc.tuning;
    const strings = new Map(tuning.strings.map((s) => [s.string, s]));
    // A short string's line lies below its open pitch by the capo, as far as its start.
    const line = (s) => s.pitch - Math.min(tuning.capo, s.starts_at_fret ?? 0);
    const lines = tuning.strings.map(line);
    let short = 0;
    const notes = t.columns.flatMap((c) => c.notes.filter((n) => n.string != null)
      .map((n) => {
        const s = strings.get(n.string);
        if (s.starts_at_fret) ++short;
        return [n.string, s.starts_at_fret ? n.pitch - line(s) - tuning.capo : n.fret, n.pitch];
      })
      .sort((a, b) => a[0] - b[0]).map((n) => n.join(':')));
    return { lines, capo: tuning.capo, notes, short };
  });
}

function fromAlphaTab(bytes) {
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(bytes), new alphaTab.Settings());
  return score.tracks.map((track) => {
    const staff = track.staves.find((s) => s.showTablature) ?? track.staves[0];
    const strings = staff.tuning.length;
    const notes = [];
    for (const bar of staff.bars) {
      const beats = bar.voices.flatMap((v) => v.beats).sort((a, b) => a.absolutePlaybackStart - b.absolutePlaybackStart);
      for (const beat of beats) {
        const here = beat.notes.filter((n) => !n.isTieDestination)
          .map((n) => [strings + 1 - n.string, n.fret, n.realValue]).sort((a, b) => a[0] - b[0]);
        notes.push(...here.map((n) => n.join(':')));
      }
    }
    return { lines: [...staff.tuning], capo: staff.capo, notes };
  });
}

// A bass part beside a guitar's (the waltz's bass track gets the bass by its
// program), five-string bass, seven strings, the re-entrant ukulele, and
// the banjo without a capo, with one that leaves its fifth string and one
// that holds it.
const cases = [
  ['waltz.mid', []],
  ['reel.mid', ['--instrument', 'guitar7']],
  ['reel.mid', ['--instrument', 'bass5', '--tracks', '3']],
  ['reel.mid', ['--instrument', 'ukulele']],
  ['reel.mid', ['--instrument', 'banjo']],
  ['reel.mid', ['--instrument', 'banjo', '--capo', '2']],
  ['reel.mid', ['--instrument', 'banjo', '--capo', '7']],
];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvala-alphatab-'));
let failed = 0;
for (const [name, args] of cases) {
  const what = `${name} ${args.join(' ')}`;
  try {
    const file = path.join(realworld, name);
    const want = fromJson(JSON.parse(run(['-f', 'json', ...args], file).toString()));
    const xml = path.join(dir, 'song.musicxml');
    run(['-f', 'musicxml', '-o', xml, ...args], file);
    const got = fromAlphaTab(fs.readFileSync(xml));
    assert.equal(got.length, want.length, `${what}: parts`);
    for (let t = 0; t < want.length; ++t) {
      assert.ok(want[t].notes.length > 0, `${what}: track ${t + 1} places notes`);
      assert.deepEqual(got[t].lines, want[t].lines, `${what}: track ${t + 1} tuning`);
      assert.equal(got[t].capo, want[t].capo, `${what}: track ${t + 1} capo`);
      assert.deepEqual(got[t].notes, want[t].notes, `${what}: track ${t + 1} notes`);
    }
    if (args.includes('banjo'))
      assert.ok(want.some((t) => t.short > 0), `${what}: notes on the fifth string`);
    console.log(`ok ${what}`);
  } catch (e) {
    failed = 1;
    console.log(`FAILED ${what}: ${e.message}`);
  }
}
fs.rmSync(dir, { recursive: true, force: true });
process.exit(failed);
