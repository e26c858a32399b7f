// The page in headless Chromium against the native korvala: the track list,
// the tab shown and every download must be korvala's bytes for the same
// options; bad files must leave the page usable.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import vm from 'node:vm';

import {
  GEN_MIDI, ROOT, dropFile, download, haveKorvala, korvalaList, launch, openPage, pickFile,
  runKorvala, setControl, settled, startServer,
} from './support.mjs';

const FIXTURES = [
  ...fs.readdirSync(path.join(ROOT, 'tests/cli/realworld')).filter((f) => f.endsWith('.mid'))
    .map((f) => path.join(ROOT, 'tests/cli/realworld', f)),
  ...fs.readdirSync(path.join(ROOT, 'tests/win/fixtures')).filter((f) => f.endsWith('.mid'))
    .map((f) => path.join(ROOT, 'tests/win/fixtures', f)),
];
const REEL = path.join(ROOT, 'tests/cli/realworld/reel.mid');

// Four notes of a guitar part in a file whose name starts with '-', which
// must reach korvala as a file, not an option.
function dashNamedSong() {
  const track = [0x00, 0xFF, 0x03, 0x04, ...Buffer.from('Lead'), 0x00, 0xC0, 0x19];
  for (const pitch of [52, 55, 59, 64]) track.push(0x00, 0x90, pitch, 100, 0x60, 0x80, pitch, 0);
  track.push(0x00, 0xFF, 0x2F, 0x00);
  const header = [...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 0, 96];
  const chunk = [...Buffer.from('MTrk'), 0, 0, track.length >> 8, track.length & 0xFF, ...track];
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tab-dash-')), '-lead.mid');
  fs.writeFileSync(file, Buffer.from([...header, ...chunk]));
  return file;
}

// A guitar part of four strummed chords, 3 ticks (16 ms) from string to
// string: gathered into chords or not by the merge window.
function strummedSong() {
  const vlq = (n) => {
    const out = [n & 0x7F];
    while ((n >>= 7) > 0) out.unshift((n & 0x7F) | 0x80);
    return out;
  };
  const events = [];
  [[40, 47, 52, 56, 59, 64], [45, 52, 57, 61, 64], [40, 47, 52, 56, 59, 64], [38, 45, 50, 54, 57]].forEach((chord, i) =>
    chord.forEach((pitch, k) => events.push([i * 192 + k * 3, [0x90, pitch, 90]], [i * 192 + 180, [0x80, pitch, 0]])));
  events.sort((a, b) => a[0] - b[0]);
  const track = [0x00, 0xFF, 0x03, 0x05, ...Buffer.from('Strum'), 0x00, 0xC0, 25];
  let now = 0;
  for (const [tick, bytes] of events) {
    track.push(...vlq(tick - now), ...bytes);
    now = tick;
  }
  track.push(0x00, 0xFF, 0x2F, 0x00);
  const header = [...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 0, 96];
  const chunk = [...Buffer.from('MTrk'), 0, 0, track.length >> 8, track.length & 0xFF, ...track];
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tab-strum-')), 'strum.mid');
  fs.writeFileSync(file, Buffer.from([...header, ...chunk]));
  return file;
}

// A tab of thousands of lines, which the page shows in many blocks.
function generatedSong() {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tab-gen-')), 'long.mid');
  execFileSync(GEN_MIDI, ['--notes', '6000', '--tracks', '2', '--seed', '5', file]);
  return file;
}

// The page's settings before the user changes any.
const DEFAULTS = { instrument: 'auto', tuning: 'standard', capo: 0, fingering: 'playable', transpose: 'auto',
                   chord_names: false, max_span: 4, max_fret: 21, merge: 'auto' };

// korvala's command line for the page's settings, written out here rather
// than taken from the page, so a control wired to the wrong option fails.
// Each format with the options korvala takes for it.
function args(format, tracks, o) {
  const a = ['--format', format, '--tracks', tracks.join(','), '--fingering', o.fingering];
  // The span and frets only once changed: each instrument has its own.
  if (o.fingering === 'playable' && o.max_span !== DEFAULTS.max_span) a.push('--max-span', String(o.max_span));
  if (o.fingering === 'playable' && o.max_fret !== DEFAULTS.max_fret) a.push('--max-fret', String(o.max_fret));
  if (o.merge !== 'auto') a.push('--merge', String(o.merge));
  if (o.instrument !== 'auto') a.push('--instrument', o.instrument);
  if (o.instrument !== 'auto' || o.tuning !== 'standard') a.push('--tuning', o.tuning);
  a.push('--capo', String(o.capo), '--transpose', String(o.transpose));
  if (o.chord_names && format !== 'musicxml') a.push('--chord-names');
  if (format !== 'musicxml') a.push('--stats');
  if (format === 'ascii') a.push('--width', String(o.width));
  return a;
}

// One row of korvala --list from the page's table cells, in --list's order.
function listLine(cells) {
  const [number, notes, channels, lowest, highest, part, tab, instrument, name] = cells;
  return `${number.padStart(5)} ${notes.padStart(8)} ${channels.padEnd(12)} ${lowest.padEnd(7)} ` +
         `${highest.padEnd(7)} ${part.padEnd(8)} ${tab.padEnd(11)} ${instrument.padEnd(26)} ${name}`;
}

const GUITAR_LIKE = ['guitar', 'guitar?'];

const joinContext = { self: {} };
vm.runInNewContext(fs.readFileSync(path.join(ROOT, 'web/join.js'), 'utf8'), joinContext);

// What the page should hold for a format: korvala over the tracks, or with
// the automatic octave and several tracks, korvala over each track alone,
// joined (the join itself is checked against korvala in join.test.mjs);
// the classic report is one run.
function expected(file, name, format, tracks, o) {
  if (o.transpose !== 'auto' || tracks.length < 2 || format === 'classic')
    return runKorvala(file, name, args(format, tracks, o));
  const texts = tracks.map((t) => runKorvala(file, name, args(format, [t], o)).toString());
  return Buffer.from(joinContext.self.joinOutputs(format, texts));
}

async function pageState(page) {
  return page.evaluate(() => ({
    tab: document.getElementById('tab').textContent,
    width: Number(document.getElementById('tab').dataset.width),
    problem: document.getElementById('problem').hidden ? '' : document.getElementById('problem').textContent,
    empty: document.getElementById('empty-tracks').hidden ? null : document.getElementById('empty-tracks').textContent,
    rows: [...document.querySelectorAll('#tracks tbody tr')].map((tr) => ({
      checked: tr.querySelector('input').checked,
      cells: [...tr.cells].slice(1).map((td) => td.textContent),
    })),
  }));
}

function chosenTracks(rows) {
  return rows.filter((r) => r.checked).map((r) => Number(r.cells[0]));
}

describe('the page in Chromium', () => {
  let server, browser;
  before(async () => {
    assert.ok(haveKorvala(), 'no korvala to compare with: build it or set KORVALA');
    server = await startServer();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('every fixture: the list and the tab are korvala\'s', async () => {
    const { page, errors } = await openPage(browser, server.url);
    for (const file of [...FIXTURES, dashNamedSong(), generatedSong()]) {
      const name = path.basename(file);
      assert.equal(await dropFile(page, file), 'ready', name);
      const s = await pageState(page);
      // The tracks with notes, each as --list has it; the empty ones counted.
      const list = korvalaList(file, name).split('\n').slice(1, -1);
      const withNotes = list.filter((line) => line.trim().split(/\s+/)[1] !== '0');
      assert.deepEqual(s.rows.map((r) => listLine(r.cells)), withNotes, name);
      const empty = list.length - withNotes.length;
      assert.equal(s.empty, empty === 0 ? null : `${empty} empty track${empty === 1 ? '' : 's'}`, name);
      // Guitar parts chosen, bass and drums not; with no guitar part,
      // every track with notes but drums.
      const anyGuitar = s.rows.some((r) => GUITAR_LIKE.includes(r.cells[5]));
      for (const r of s.rows) {
        const [number, notes, , , , part] = r.cells;
        const want = anyGuitar ? GUITAR_LIKE.includes(part) : part !== 'drums' && notes !== '0';
        assert.equal(r.checked, want, `${name} track ${number} (${part})`);
      }
      const want = expected(file, name, 'ascii', chosenTracks(s.rows), { ...DEFAULTS, width: s.width });
      assert.equal(s.tab, want.toString(), name);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('switching tracks and options converts again as korvala would', async () => {
    const { page } = await openPage(browser, server.url);
    assert.equal(await pickFile(page, REEL), 'ready');
    const o = { ...DEFAULTS };
    // Each step changes one control, as a user does, and keeps the ones before.
    const steps = [
      ['#track-3', true, () => {}],
      ['#track-2', false, () => {}],
      ['#track-2', true, () => {}],
      ['#tuning', 'drop-d', () => { o.tuning = 'drop-d'; }],
      ['#capo', 3, () => { o.capo = 3; }],
      ['#fing-classic', true, () => { o.fingering = 'classic'; }],
      ['#auto-octave', false, () => { o.transpose = 0; }],
      ['#transpose', -12, () => { o.transpose = -12; }],
      ['#chord-names', true, () => { o.chord_names = true; }],
      ['#fing-playable', true, () => { o.fingering = 'playable'; }],
      ['#max-span', 3, () => { o.max_span = 3; }],
      ['#max-fret', 12, () => { o.max_fret = 12; }],
      ['#auto-octave', true, () => { o.transpose = 'auto'; }],
      // Another instrument lists its own tunings, its standard one first.
      ['#instrument', 'bass', () => { o.instrument = 'bass'; o.tuning = 'standard'; }],
      ['#tuning', 'drop-d', () => { o.tuning = 'drop-d'; }],
      ['#instrument', 'auto', () => { o.instrument = 'auto'; o.tuning = 'standard'; }],
    ];
    for (const [selector, value, apply] of steps) {
      apply();
      assert.equal(await setControl(page, selector, value), 'ready', `${selector} = ${value}`);
      const s = await pageState(page);
      const want = expected(REEL, 'reel.mid', 'ascii', chosenTracks(s.rows), { ...o, width: s.width });
      assert.equal(s.tab, want.toString(), `${selector} = ${value}`);
    }
    await page.close();
  });

  // Four to eight notes as --tuning takes them; without an instrument
  // chosen their count names it, and the Tab column says so as --list does;
  // the span and frets shown are that instrument's.
  test('custom tunings of four to eight notes', async () => {
    const { page } = await openPage(browser, server.url);
    await dropFile(page, REEL);
    for (const [notes, span, frets] of [['D2 A2 D3 G3 A3 D4', 4, 21], ['E1 A1 D2 G2', 3, 20],
                                        ['B1,E2,A2,D3,G3,B3,E4', 4, 24],
                                        ['30 35 40 45 50 55 59 64', 4, 24]]) {
      await page.evaluate((notes) => { document.getElementById('custom-notes').value = notes; }, notes);
      assert.equal(await setControl(page, '#tuning', 'custom'), 'ready', notes);
      const s = await pageState(page);
      const tuning = notes.split(/[ ,]+/).join(',');
      const o = { ...DEFAULTS, tuning, width: s.width };
      assert.equal(s.problem, '', notes);
      assert.equal(s.tab, expected(REEL, 'reel.mid', 'ascii', chosenTracks(s.rows), o).toString(), notes);
      const list = runKorvala(REEL, 'reel.mid', ['--list', '--tuning', tuning]).toString()
        .split('\n').slice(1, -1).filter((line) => line.trim().split(/\s+/)[1] !== '0');
      assert.deepEqual(s.rows.map((r) => listLine(r.cells)), list, notes);
      assert.deepEqual(await page.evaluate(() => ['max-span', 'max-fret']
        .map((id) => Number(document.getElementById(id).value))), [span, frets], notes);
    }
    await page.close();
  });

  // Automatic (strums gathered on a track played by hand), exact onsets,
  // and a window of the user's: each as korvala's --merge, each a tab of
  // its own on these strums.
  test('chords from notes: automatic, exact onsets or within a time', async () => {
    const file = strummedSong();
    const { page, downloads } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, file), 'ready');
    const tabs = [];
    for (const [value, ms, merge] of [['0', null, 0], ['within', null, 40], ['within', 100, 100], ['auto', null, 'auto']]) {
      if (ms !== null) await page.evaluate((ms) => { document.getElementById('merge-ms').value = String(ms); }, ms);
      assert.equal(await setControl(page, '#merge', value), 'ready', `${value} ${ms}`);
      const s = await pageState(page);
      assert.equal(await page.evaluate(() => document.getElementById('merge-within').hidden), value !== 'within');
      const want = expected(file, 'strum.mid', 'ascii', chosenTracks(s.rows), { ...DEFAULTS, merge, width: s.width });
      assert.equal(s.tab, want.toString(), `merge ${merge}`);
      tabs.push(s.tab);
    }
    // The window typed in takes effect as it changes; the downloads follow.
    assert.equal(await setControl(page, '#merge', 'within'), 'ready');
    assert.equal((await pageState(page)).tab, tabs[2]);
    assert.equal(await setControl(page, '#merge-ms', 40), 'ready');
    const s = await pageState(page);
    assert.equal(s.tab, tabs[1]);
    const json = await download(page, downloads, 'json');
    assert.ok(json.bytes.equals(expected(file, 'strum.mid', 'json', chosenTracks(s.rows), { ...DEFAULTS, merge: 40 })),
              'the JSON download differs from korvala --merge 40');
    // Exact, 40 ms and 100 ms each lay these strums out differently.
    assert.equal(new Set(tabs.slice(0, 3)).size, 3, 'the fixture no longer tells the merge windows apart');
    await page.close();
  });

  test('each download is korvala\'s file, named after the song', async () => {
    const { page, downloads } = await openPage(browser, server.url);
    await dropFile(page, REEL);
    await setControl(page, '#capo', 2);
    await setControl(page, '#track-3', true);
    await setControl(page, '#chord-names', true);
    const s = await pageState(page);
    const o = { ...DEFAULTS, capo: 2, chord_names: true, width: s.width };
    for (const [format, name] of [['ascii', 'reel.txt'], ['classic', 'reel.tab'],
                                  ['json', 'reel.json'], ['musicxml', 'reel.musicxml']]) {
      const got = await download(page, downloads, format);
      assert.equal(got.name, name);
      const want = expected(REEL, 'reel.mid', format, chosenTracks(s.rows), o);
      assert.ok(got.bytes.equals(want), `${format}: the download differs from korvala's output`);
    }
    await page.close();
  });

  test('bad files say what is wrong and the page goes on', async () => {
    const { page, errors } = await openPage(browser, server.url);
    const dir = fs.mkdtempSync(path.join(ROOT, 'build', 'web-bad-'));
    const reel = fs.readFileSync(REEL);
    const cases = [
      ['notes.mid', Buffer.from('These are not the notes you are looking for.\n'), /not a Standard MIDI File|MThd|header/i],
      ['cut.mid', reel.subarray(0, Math.floor(reel.length / 2)), /end|short|truncat|damaged/i],
      ['empty.mid', Buffer.alloc(0), /empty|header|short|MThd/i],
    ];
    for (const [name, bytes, pattern] of cases) {
      fs.writeFileSync(path.join(dir, name), bytes);
      const result = await dropFile(page, path.join(dir, name));
      const s = await pageState(page);
      assert.equal(result, 'error', name);
      assert.match(s.problem, new RegExp(name.replace('.', '\\.')), name);
      assert.match(s.problem, pattern, name);
      // And a good file converts right after it.
      assert.equal(await dropFile(page, REEL), 'ready', `reel.mid after ${name}`);
      assert.equal((await pageState(page)).problem, '');
    }
    fs.rmSync(dir, { recursive: true, force: true });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the keyboard reaches the drop zone first and it opens the file chooser', async () => {
    const { page } = await openPage(browser, server.url);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'drop');
    const choosing = page.waitForFileChooser({ timeout: 30000 });
    await page.evaluate(() => 0);  // the interception is on before the key goes down
    await page.keyboard.press('Enter');
    const chooser = await choosing;
    await page.evaluate(() => { document.body.dataset.state = 'busy'; });
    await chooser.accept([REEL]);
    assert.equal(await settled(page), 'ready');
    // Every control has a name a screen reader can say.
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('input, select, button')]
      .filter((el) => !el.hidden && el.type !== 'file')
      .filter((el) => !(el.labels?.length || el.getAttribute('aria-label') || el.textContent.trim()))
      .map((el) => el.id || el.outerHTML));
    assert.deepEqual(unnamed, []);
    await page.close();
  });

  test('on a phone the page fits the screen and the tab wraps to it', async () => {
    const { page } = await openPage(browser, server.url, { width: 390, height: 844, isMobile: true });
    await dropFile(page, REEL);
    const s = await pageState(page);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
    assert.ok(s.width < 60, `tab width ${s.width} on a phone`);
    const want = expected(REEL, 'reel.mid', 'ascii', chosenTracks(s.rows), { ...DEFAULTS, width: s.width });
    assert.equal(s.tab, want.toString());
    await page.close();
  });

  // Chromium's own criteria, read through the DevTools protocol, and the
  // icons the manifest names: each there, a PNG of the size it says.
  test('installable: the manifest as Chromium asks, its icons of their sizes', async () => {
    const { page } = await openPage(browser, server.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const cdp = await page.createCDPSession();
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
    const manifest = JSON.parse(fs.readFileSync(path.join(ROOT, 'web/manifest.webmanifest'), 'utf8'));
    assert.ok(manifest.name && manifest.short_name && manifest.start_url, 'a name, a short name and a start');
    for (const icon of manifest.icons) {
      const file = path.join(ROOT, 'web', icon.src);
      assert.ok(fs.existsSync(file), `${icon.src} is missing`);
      if (icon.type !== 'image/png') continue;
      const png = fs.readFileSync(file);
      assert.equal(png.toString('latin1', 1, 4), 'PNG', icon.src);
      assert.equal(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes, icon.src);
    }
    for (const size of ['192x192', '512x512'])
      assert.ok(manifest.icons.some((i) => i.sizes === size && i.type === 'image/png'), `no ${size} PNG icon`);
    await page.close();
  });

  test('once loaded, the page works with the server gone', async () => {
    const own = await startServer();
    const { page } = await openPage(browser, own.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await own.close();
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 60000 });
    assert.equal(await dropFile(page, REEL), 'ready');
    assert.match((await pageState(page)).tab, /^e\|/m);
    await page.close();
  });

  test('screenshot for the README', async () => {
    const { page } = await openPage(browser, server.url, { width: 1280, height: 860 });
    await dropFile(page, path.join(ROOT, 'tests/win/fixtures/demo.mid'));
    await setControl(page, '#chord-names', true);
    await page.click('#view-ascii');  // the ASCII view, one click from the score
    // docs/web-page.png when asked for (scripts/web.sh screenshot), so a
    // test run leaves the tree as it was.
    const file = process.env.TAB_SCREENSHOT ? path.resolve(process.env.TAB_SCREENSHOT)
                                            : path.join(ROOT, 'build/web-page.png');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000, 'the screenshot is all but empty');
    await page.close();
  });
});
