// The score view and player in headless Chromium: the notes alphaTab holds
// are korvala's, playback follows the controls, the Guitar Pro file holds
// the same notes, and the page prints, darkens, fits a phone and works
// offline with all of it.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import vm from 'node:vm';
import zlib from 'node:zlib';

import {
  GEN_MIDI, ROOT, SITE, download, dropFile, launch, openPage, runKorvala, setControl, startServer,
} from './support.mjs';

const FIXTURES = ['tests/cli/realworld/reel.mid', 'tests/cli/realworld/duet.mid',
                  'tests/cli/realworld/waltz.mid', 'tests/win/fixtures/demo.mid'].map((f) => path.join(ROOT, f));
const REEL = FIXTURES[0];
// Pictures for docs/ when asked for (scripts/web.sh screenshot), else in
// build/, so a test run leaves the tree as it was.
const DOCS = process.env.TAB_SCREENSHOT ? path.dirname(path.resolve(process.env.TAB_SCREENSHOT))
                                        : path.join(ROOT, 'build');
const BUILD = path.join(ROOT, 'build');

const joinContext = { self: {} };
vm.runInNewContext(fs.readFileSync(path.join(ROOT, 'web/join.js'), 'utf8'), joinContext);

// korvala's JSON for the page's default options on these tracks, each
// track converted alone for its own octave as the page does.
function korvalaJson(file, tracks, extra = []) {
  const name = path.basename(file);
  const run = (t) => runKorvala(file, name, ['--format', 'json', '--tracks', t.join(','), '--fingering', 'playable',
                                             '--capo', '0', '--transpose', 'auto', ...extra]).toString();
  const text = tracks.length > 1 ? joinContext.self.joinOutputs('json', tracks.map((t) => run([t]))) : run(tracks);
  return JSON.parse(text);
}

// Each track's placed notes in time order as "string:fret", strings counted
// from the highest as korvala counts them.
function jsonNotes(doc) {
  return doc.tracks.map((t) => t.columns.flatMap((c) => c.notes.filter((n) => n.string != null)
    .map((n) => [n.string, n.fret]).sort((a, b) => a[0] - b[0]).map(([s, f]) => `${s}:${f}`)));
}

// The same read from an alphaTab score in the page: window.readNotes(score).
async function defineReadNotes(page) {
  await page.evaluate(() => {
    window.readNotes = (score) => score.tracks.map((track) => {
      const notes = [];
      for (const staff of track.staves) {
        const strings = staff.tuning.length;
        for (const bar of staff.bars) {
          const beats = bar.voices.flatMap((v) => v.beats).sort((a, b) => a.absolutePlaybackStart - b.absolutePlaybackStart);
          for (const beat of beats) {
            const here = beat.notes.filter((n) => !n.isTieDestination).map((n) => [strings + 1 - n.string, n.fret]);
            here.sort((a, b) => a[0] - b[0]);
            notes.push(...here.map(([s, f]) => `${s}:${f}`));
          }
        }
      }
      return notes;
    });
  });
}

async function scoreDrawn(page) {
  await page.waitForFunction(() => document.getElementById('score').dataset.state === 'drawn' &&
                                   !document.getElementById('play').disabled, { timeout: 60000 });
}

// Every change of the cursor's bar, with the time it came.
async function watchBars(page) {
  await page.evaluate(() => {
    window.bars = [];
    const el = document.getElementById('score');
    new MutationObserver(() => {
      const bar = Number(el.dataset.bar);
      if (window.bars.length === 0 || window.bars.at(-1).bar !== bar) window.bars.push({ bar, t: performance.now() });
    }).observe(el, { attributes: true, attributeFilter: ['data-bar'] });
  });
}

async function waitBars(page, test, timeout = 30000) {
  await page.waitForFunction(test, { timeout, polling: 50 });
  return page.evaluate(() => window.bars);
}

async function shot(page, name, dir = BUILD) {
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name) });
  assert.ok(fs.statSync(path.join(dir, name)).size > 10000, `${name} is all but empty`);
}

describe('the score view and player', () => {
  let server, browser;
  before(async () => {
    server = await startServer();
    browser = await launch(['--autoplay-policy=no-user-gesture-required']);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('the score holds korvala\'s notes, strings and frets for every fixture', async () => {
    const { page, errors } = await openPage(browser, server.url);
    await defineReadNotes(page);
    for (const file of FIXTURES) {
      const name = path.basename(file);
      assert.equal(await dropFile(page, file), 'ready', name);
      await scoreDrawn(page);
      const tracks = await page.evaluate(() => [...document.querySelectorAll('#tracks tbody input:checked')]
        .map((box) => Number(box.id.slice(6))));
      const got = await page.evaluate(() => readNotes(score.api.score));
      const drawn = await page.evaluate(() => score.api.tracks.length);
      assert.equal(drawn, tracks.length, `${name}: every chosen track drawn`);
      const want = jsonNotes(korvalaJson(file, tracks));
      assert.equal(got.length, tracks.length, name);
      for (let i = 0; i < want.length; ++i) {
        assert.ok(want[i].length > 0, `${name} track ${tracks[i]} has no placed notes`);
        assert.deepEqual(got[i], want[i], `${name} track ${tracks[i]}`);
      }
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('chord names, when asked for, stand above the beats korvala names', async () => {
    const { page, errors } = await openPage(browser, server.url);
    const file = FIXTURES[3];
    assert.equal(await dropFile(page, file), 'ready');
    assert.equal(await setControl(page, '#chord-names', true), 'ready');
    await page.waitForFunction(() => document.getElementById('score').dataset.state === 'drawn' &&
                                     score.api.score.tracks.some((t) => t.staves[0].chords?.size > 0), { timeout: 60000 });
    const got = await page.evaluate(() => score.api.score.tracks.map((track) => track.staves[0].bars
      .flatMap((bar) => bar.voices.flatMap((v) => v.beats).sort((a, b) => a.absolutePlaybackStart - b.absolutePlaybackStart))
      .filter((beat) => !beat.isRest && !beat.notes.every((n) => n.isTieDestination))
      .map((beat) => beat.chord?.name ?? null)));
    const doc = korvalaJson(file, [1, 2], ['--chord-names']);
    const want = doc.tracks.map((t) => t.columns.filter((c) => c.notes.some((n) => n.string != null)).map((c) => c.chord ?? null));
    assert.ok(want.flat().filter(Boolean).length > 0, 'korvala names no chord in demo.mid');
    assert.deepEqual(got, want);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('each track gets its own octave: a guitar part is not pulled by a bass beside it', async () => {
    const { page } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, REEL), 'ready');
    // Track 3 (bass range, not chosen at first) ticked beside the guitar.
    assert.equal(await setControl(page, '#track-3', true), 'ready');
    const notes = await page.evaluate(() => [...document.querySelectorAll('#messages li')].map((li) => li.textContent));
    assert.ok(notes.includes('Track 2: Automatic octave: no shift needed; 106 of 106 notes fit the neck.'), notes.join('\n'));
    assert.ok(notes.some((n) => n.startsWith('Track 3: Automatic octave: moved up 1 octave(s)')), notes.join('\n'));
    // The guitar's tab is the guitar's alone.
    const tab = await page.evaluate(() => document.getElementById('tab').textContent);
    const alone = runKorvala(REEL, 'reel.mid', ['--format', 'ascii', '--tracks', '2', '--transpose', 'auto',
                                                '--width', await page.evaluate(() => document.getElementById('tab').dataset.width)]).toString();
    assert.ok(tab.startsWith(alone.split('\nTrack 2')[0]), 'the title first');
    assert.ok(tab.includes(alone.slice(alone.indexOf('Track 2'))), 'track 2 as korvala converts it alone');
    await page.close();
  });

  test('playback: the cursor advances, the loop comes back, half tempo takes twice as long', async () => {
    const { page, errors } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    await watchBars(page);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'playing', { timeout: 10000 });
    // Two bar changes at full tempo.
    let bars = await waitBars(page, () => window.bars.filter((b) => b.bar > 0).length >= 2);
    const full = bars.filter((b) => b.bar > 0);
    const fullGap = full[1].t - full[0].t;
    assert.equal(full[1].bar, full[0].bar + 1, 'the cursor moves bar by bar');
    // Half tempo: the next two bar changes after the change.
    const from = bars.length;
    await page.evaluate(() => {
      const tempo = document.getElementById('tempo');
      tempo.value = '50';
      tempo.dispatchEvent(new Event('input', { bubbles: true }));
      window.mark = window.bars.length;
    });
    bars = await waitBars(page, () => window.bars.length >= window.mark + 2, 40000);
    const half = bars.slice(from);
    const ratio = (half[1].t - half[0].t) / fullGap;
    assert.ok(ratio > 1.7 && ratio < 2.3, `half tempo: ${(half[1].t - half[0].t).toFixed(0)} ms a bar ` +
                                          `against ${fullGap.toFixed(0)} ms (ratio ${ratio.toFixed(2)})`);
    // A loop over bars 2 and 3 at full tempo: after bar 3, bar 2 again.
    await page.evaluate(() => {
      const set = (id, v) => {
        const el = document.getElementById(id);
        if (el.type === 'checkbox') el.checked = v; else el.value = String(v);
        el.dispatchEvent(new Event('change', { bubbles: true }));
      };
      const tempo = document.getElementById('tempo');
      tempo.value = '150';
      tempo.dispatchEvent(new Event('input', { bubbles: true }));
      set('loop-from', 2);
      set('loop-to', 3);
      set('loop', true);
      window.mark = window.bars.length;
    });
    bars = await waitBars(page, () => {
      const seen = window.bars.slice(window.mark).map((b) => b.bar);
      return seen.some((b, i) => b === 1 && seen.slice(0, i).includes(2));
    });
    const looped = bars.slice(await page.evaluate(() => window.mark)).map((b) => b.bar);
    assert.ok(looped.every((b) => b === 1 || b === 2), `bars outside the loop: ${looped}`);
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'paused', { timeout: 10000 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a click on a note of bar 5 plays from bar 5', async () => {
    const { page, errors } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    const point = await page.evaluate(() => {
      const beat = score.api.score.tracks[0].staves[0].bars[4].voices[0].beats.find((b) => !b.isRest);
      const box = score.api.boundsLookup.findBeat(beat).visualBounds;
      const surface = document.querySelector('#score .at-surface').getBoundingClientRect();
      return { x: surface.left + box.x + box.w / 2, y: surface.top + box.y + box.h / 2 };
    });
    await page.mouse.click(point.x, point.y);
    const state = await page.evaluate(() => ({ bar: document.getElementById('score').dataset.bar,
                                               tick: score.api.tickPosition, bar5: score.barTicks(4) }));
    assert.equal(state.bar, '4');
    assert.ok(state.tick >= state.bar5.start && state.tick < state.bar5.end, JSON.stringify(state));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the keyboard plays, pauses and moves by bars', async () => {
    const { page } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    await page.evaluate(() => document.activeElement.blur());
    const bar = () => page.evaluate(() => Number(document.getElementById('score').dataset.bar));
    assert.equal(await bar(), 0);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await bar(), 2);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await bar(), 1);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'playing', { timeout: 10000 });
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'paused', { timeout: 10000 });
    assert.equal(await bar(), 1, 'played from the bar moved to');
    await page.close();
  });

  test('solo and mute reach the player', async () => {
    const { page } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, REEL), 'ready');
    assert.equal(await setControl(page, '#track-3', true), 'ready');
    await scoreDrawn(page);
    const buttons = await page.$$('#mixer button');
    assert.equal(buttons.length, 4, 'solo and mute for each of two tracks');
    await buttons[0].click();  // solo the first
    await buttons[3].click();  // mute the second
    const flags = await page.evaluate(() => score.api.score.tracks.map((t) => [t.playbackInfo.isSolo, t.playbackInfo.isMute]));
    assert.deepEqual(flags, [[true, false], [false, true]]);
    await page.close();
  });

  test('the Guitar Pro download opens in alphaTab with the same notes', async () => {
    const { page, downloads } = await openPage(browser, server.url);
    await defineReadNotes(page);
    assert.equal(await dropFile(page, FIXTURES[3]), 'ready');
    await scoreDrawn(page);
    const got = await download(page, downloads, 'gp');
    assert.equal(got.name, 'demo.gp');
    const same = await page.evaluate((base64) => {
      const text = atob(base64);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      const reopened = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings());
      return { reopened: readNotes(reopened), shown: readNotes(score.api.score) };
    }, got.bytes.toString('base64'));
    assert.ok(same.shown.flat().length > 0);
    assert.deepEqual(same.reopened, same.shown);
    await page.close();
  });

  test('printed: the score alone, or the ASCII tab with whole lines', async () => {
    const { page } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, FIXTURES[3]), 'ready');
    await scoreDrawn(page);
    await page.emulateMediaType('print');
    const seen = () => page.evaluate(() => Object.fromEntries(
      ['source', 'drawer', 'player', 'score-pane', 'tab', 'theme'].map((id) => {
        const el = document.getElementById(id);
        return [id, getComputedStyle(el).display !== 'none' && el.getBoundingClientRect().height > 0];
      })));
    assert.deepEqual(await seen(), { source: false, drawer: false, player: false, 'score-pane': true, tab: false, theme: false });
    await shot(page, 'web-print.png');
    await page.emulateMediaType('screen');
    await page.click('#view-ascii');
    await page.emulateMediaType('print');
    assert.deepEqual(await seen(), { source: false, drawer: false, player: false, 'score-pane': false, tab: true, theme: false });
    const fits = await page.evaluate(() => {
      const tab = document.getElementById('tab');
      return tab.scrollWidth <= tab.clientWidth + 1;
    });
    assert.ok(fits, 'the printed tab is cut off at the right');
    await page.close();
  });

  // alphaTab puts only the systems in view in the page, and takes them out
  // as they leave it: the paper must have them all, in black ink though the
  // screen is dark, by Ctrl+P (a PDF: the browser's print) or the button.
  test('printed: every system of a long score, in black ink, by Ctrl+P or the print button', async () => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tab-print-')), 'long.mid');
    execFileSync(GEN_MIDI, ['--notes', '3000', '--tracks', '1', '--seed', '4', file]);
    const { page, errors } = await openPage(browser, server.url);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    assert.equal(await dropFile(page, file), 'ready');
    await scoreDrawn(page);
    // Down to the end and back: the systems seen go out of the page again.
    await page.evaluate(async () => {
      for (let y = 0; y < document.body.scrollHeight; y += 500) {
        window.scrollTo(0, y);
        await new Promise((r) => setTimeout(r, 30));
      }
      window.scrollTo(0, 0);
      await new Promise((r) => setTimeout(r, 300));
    });
    // The systems in the page when the print is laid out, counted after the
    // page's own beforeprint.
    const systems = () => {
      const boxes = [...document.querySelector('#score .at-surface').children];
      return { systems: boxes.length, drawn: boxes.filter((b) => b.querySelector('svg')).length };
    };
    await page.evaluate((count) => {
      const systems = eval(count);
      window.addEventListener('beforeprint', () => { window.printed = systems(); });
    }, `(${systems})`);
    const before = await page.evaluate(`(${systems})()`);
    assert.ok(before.drawn < before.systems, `all ${before.systems} systems in the page before printing`);
    await page.evaluate(() => score.everySystem());  // drawn meanwhile, while the page is idle
    const pdf = await page.pdf({ format: 'A4' });
    const printed = await page.evaluate(() => window.printed);
    assert.ok(printed.systems > 10, `${printed.systems} systems`);
    assert.equal(printed.drawn, printed.systems, 'systems missing from the PDF');
    assert.ok(pdf.length > 100000, `a PDF of ${pdf.length} bytes`);
    // The ink on paper, and on the screen the page's own again.
    await page.emulateMediaType('print');
    const ink = () => page.evaluate(() => getComputedStyle(document.querySelector('#score svg text[fill]')).fill);
    assert.equal(await ink(), 'rgb(0, 0, 0)');
    await page.emulateMediaType('screen');
    assert.notEqual(await ink(), 'rgb(0, 0, 0)');
    // The button: the dialog stood in for by the print's own event.
    await page.evaluate(() => {
      window.printed = null;
      window.print = () => window.dispatchEvent(new Event('beforeprint'));
    });
    await page.click('#print');
    const button = await (await page.waitForFunction(() => window.printed, { timeout: 60000 })).jsonValue();
    assert.deepEqual(button, printed);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('dark colours follow the system, and the switch overrides them', async () => {
    const { page } = await openPage(browser, server.url);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
    assert.equal(await dropFile(page, FIXTURES[3]), 'ready');
    await scoreDrawn(page);
    // The luminance of the page's background and of the score's ink.
    const light = () => page.evaluate(() => {
      const lum = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
      const ink = score.api.settings.display.resources.mainGlyphColor;
      return { page: lum(getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number)),
               ink: lum([ink.r, ink.g, ink.b]) };
    });
    let l = await light();
    assert.ok(l.page < 0.2 && l.ink > 0.7, `dark: ${JSON.stringify(l)}`);
    await shot(page, 'web-dark.png');
    await page.click('#theme');  // system, dark, light
    await page.click('#theme');
    l = await light();
    assert.ok(l.page > 0.8 && l.ink < 0.3, `light by the switch: ${JSON.stringify(l)}`);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light', 'the switch is kept');
    await page.click('#theme');  // back to the system's for the pages after
    assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'system');
    await page.close();
  });

  test('on a 390 px phone the score comes first and the settings wait in a drawer', async () => {
    const { page } = await openPage(browser, server.url, { width: 390, height: 844, isMobile: true });
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    const layout = await page.evaluate(() => ({
      score: document.getElementById('score-pane').getBoundingClientRect().top,
      drawer: getComputedStyle(document.getElementById('drawer')).visibility,
      overflow: document.documentElement.scrollWidth - window.innerWidth,
    }));
    assert.ok(layout.score < 400, `the score starts ${layout.score} px down`);
    assert.equal(layout.drawer, 'hidden');
    assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
    await shot(page, 'web-phone.png');
    // Opened while the score plays: the cursor, which alphaTab lifts over
    // the page, goes on under the drawer.
    await page.evaluate(() => score.api.play());
    await page.waitForFunction(() => document.getElementById('player').dataset.state === 'playing', { timeout: 30000 });
    await page.click('#drawer-open');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('drawer')).visibility === 'visible' &&
                                     document.getElementById('drawer').getBoundingClientRect().left >= 0);
    const inside = await page.evaluate(() => {
      const r = document.querySelector('#tracks tbody tr').getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.top < window.innerHeight;
    });
    assert.ok(inside, 'the track list is on screen in the drawer');
    const cursors = await page.evaluate(() => ['.at-cursor-bar', '.at-cursor-beat'].map((selector) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      const top = document.elementFromPoint(r.left + Math.max(r.width, 1) / 2, r.top + Math.max(r.height, 1) / 2);
      return { selector, shown: r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight, underDrawer: Boolean(top?.closest('#drawer')) };
    }));
    for (const c of cursors) {
      assert.ok(c.shown, `${c.selector} is off the screen`);
      assert.ok(c.underDrawer, `${c.selector} shows over the drawer`);
    }
    await shot(page, 'web-phone-drawer.png');
    await page.evaluate(() => score.api.pause());
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('drawer')).visibility === 'hidden');
    await page.close();
  });

  test('offline after the first visit: the score and the player too', async () => {
    const own = await startServer();
    const { page } = await openPage(browser, own.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await own.close();
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 60000 });
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    assert.equal(await page.evaluate(() => score.api.score.tracks.length), 1);
    await page.close();
  });

  test('screenshots of the score view and the player for the README', async () => {
    const { page } = await openPage(browser, server.url, { width: 1280, height: 900 });
    // The score of a guitar part, from the view's bar down.
    assert.equal(await dropFile(page, REEL), 'ready');
    await scoreDrawn(page);
    await page.evaluate(() => document.querySelector('.viewbar').scrollIntoView());
    await new Promise((r) => setTimeout(r, 300));  // the systems scrolled into view are drawn
    await shot(page, 'web-score.png', DOCS);
    // The player over two tracks with chord names, the cursor in the second bar.
    assert.equal(await dropFile(page, FIXTURES[3]), 'ready');
    assert.equal(await setControl(page, '#chord-names', true), 'ready');
    await page.waitForFunction(() => score.api.score?.tracks.some((t) => t.staves[0].chords?.size > 0), { timeout: 60000 });
    await scoreDrawn(page);
    await watchBars(page);
    await page.click('#play');
    await waitBars(page, () => window.bars.some((b) => b.bar >= 1));
    await page.click('#play');
    await page.evaluate(() => window.scrollTo(0, 0));
    await shot(page, 'web-player.png', DOCS);
    await page.close();
  });
});

describe('the offline bundle', () => {
  test('every file the service worker keeps is there, and all of it is at most 3 MB compressed', () => {
    const sw = fs.readFileSync(path.join(SITE, 'sw.js'), 'utf8');
    const files = JSON.parse(/const FILES = (\[[^\]]*\])/.exec(sw)[1].replace(/'/g, '"'));
    let total = 0;
    for (const f of files) {
      const file = path.join(SITE, f === './' ? 'index.html' : f);
      assert.ok(fs.existsSync(file), `${f} is cached but missing`);
      total += zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
    }
    assert.ok(total <= 3 * 1024 * 1024, `the bundle is ${total} bytes compressed`);
    // And every file the page itself names is among them.
    const html = fs.readFileSync(path.join(SITE, 'index.html'), 'utf8');
    for (const [, ref] of html.matchAll(/(?:href|src)="([^"#:]+)"/g))
      assert.ok(files.includes(ref), `${ref} is not kept for offline use`);
  });
});
