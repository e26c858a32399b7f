// The page under files that once wore it down: converting one song again and
// again must not grow the worker's memory, and neither a file of tens of
// thousands of tracks nor a long song's score view may hold the page's
// thread.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  GEN_MIDI, ROOT, dropFile, dropPutFile, korvalaList, launch, openPage, putFile, setControl, startServer,
} from './support.mjs';

const REEL = path.join(ROOT, 'tests/cli/realworld/reel.mid');

function scratch(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// reel.mid's tracks followed by empty track chunks, up to the format's
// 65,535 tracks: the header's count rewritten, the chunks appended.
function withEmptyTracks(total) {
  const reel = fs.readFileSync(REEL);
  const tracks = reel.readUInt16BE(10);
  const empty = Buffer.from([...Buffer.from('MTrk'), 0, 0, 0, 0]);
  const file = Buffer.concat([reel, ...Array(total - tracks).fill(empty)]);
  file.writeUInt16BE(total, 10);
  const name = path.join(scratch('tab-empty-'), 'many.mid');
  fs.writeFileSync(name, file);
  return name;
}

// The worker's WebAssembly memory in bytes: it only ever grows, so a song
// kept after its conversion shows here.
async function workerMemory(page) {
  const [worker] = page.workers();
  return worker.evaluate(() => api.module.HEAPU8.length);
}

// Waits for the score view to be drawn or left out after a tab.
async function scoreSettled(page) {
  await page.waitForFunction(() => ['drawn', 'failed', 'skipped'].includes(document.getElementById('score').dataset.state),
                             { timeout: 120000, polling: 100 });
}

// The longest task the page's thread ran since the observer started, in ms
// (the browser reports every task over 50 ms).
async function watchStalls(page) {
  await page.evaluate(() => {
    window.longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
    }).observe({ type: 'longtask' });
  });
}

describe('the page under hard files', () => {
  let server, browser;
  before(async () => {
    server = await startServer();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('ten conversions of one song take no more memory than the first', async (t) => {
    const file = path.join(scratch('tab-leak-'), 'big.mid');
    execFileSync(GEN_MIDI, ['--notes', '100000', '--tracks', '2', '--seed', '3', file]);
    const { page, errors } = await openPage(browser, server.url);
    assert.equal(await dropFile(page, file), 'ready');
    await scoreSettled(page);
    const first = await workerMemory(page);
    for (let i = 1; i < 10; ++i) {
      assert.equal(await setControl(page, '#capo', i % 3), 'ready', `conversion ${i + 1}`);
      await scoreSettled(page);
    }
    const tenth = await workerMemory(page);
    t.diagnostic(`worker memory: ${first} bytes after one conversion, ${tenth} after ten`);
    assert.ok(tenth <= first * 1.1,
              `worker memory ${(first / 2 ** 20).toFixed(0)} MiB after one conversion, ` +
              `${(tenth / 2 ** 20).toFixed(0)} MiB after ten`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Cases: reel.mid's three tracks (one of them empty) and 65,532 empty
  // chunks after them; tens of thousands of tracks that hold notes (each row
  // wanted, a page at a time, none stalling the page).
  const cases = [
    ['65,535 tracks, two of them with notes', () => withEmptyTracks(65535), '65,533 empty tracks'],
    ['20,000 short tracks', () => {
      const file = path.join(scratch('tab-short-'), 'short.mid');
      execFileSync(GEN_MIDI, ['--short-tracks', '20000', '--seed', '2', file]);
      return file;
    }, '1 empty track'],
  ];
  for (const [title, make, emptyLine] of cases) {
    test(`${title}: the tracks with notes listed, the page never held over 100 ms`, async (t) => {
      const file = make();
      // The best of three openings: a stall of the page's own shows in each,
      // one from a busy machine (the test's other processes) does not.
      const runs = [];
      for (let i = 0; i < 3 && !(runs.length && runs.at(-1).longest < 100); ++i) runs.push(await openList(file, title));
      const s = runs.reduce((a, b) => (b.longest < a.longest ? b : a));
      const { opened } = s;
      t.diagnostic(`opened in ${opened} ms, longest task ${s.longest.toFixed(0)} ms`);
      assert.ok(s.longest < 100, `${title}: the page's thread held ${s.longest.toFixed(0)} ms ` +
                                 `(opened in ${opened} ms)`);
      const listed = korvalaList(file, path.basename(file)).split('\n').slice(1, -1)
        .filter((line) => Number(line.trim().split(/\s+/)[1]) > 0)
        .map((line) => line.trim().split(/\s+/)[0]);
      assert.deepEqual(s.rows, listed, title);
      assert.equal(s.empty, emptyLine, title);
      assert.deepEqual(s.errors, []);
    });
  }

  // alphaTab's start, its reading of the MusicXML and the player's MIDI
  // once made one task of up to a quarter of a second.
  test('a five-minute song\'s score view drawn, the page never held over 100 ms', async (t) => {
    const file = path.join(scratch('tab-five-'), 'five.mid');
    execFileSync(GEN_MIDI, ['--notes', '3800', '--tracks', '2', '--seed', '4', file]);
    const runs = [];
    for (let i = 0; i < 3 && !(runs.length && runs.at(-1).longest < 100); ++i) {
      const { page, errors } = await openPage(browser, server.url);
      await putFile(page, file, path.basename(file));
      await watchStalls(page);
      assert.equal(await dropPutFile(page), 'ready');
      await page.waitForFunction(() => document.getElementById('score').dataset.state === 'drawn' &&
                                       !document.getElementById('play').disabled, { timeout: 120000, polling: 100 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      runs.push({ longest: await page.evaluate(() => window.longest), errors });
      await page.close();
    }
    const best = runs.reduce((a, b) => (b.longest < a.longest ? b : a));
    t.diagnostic(`longest task ${best.longest.toFixed(0)} ms (runs: ${runs.map((r) => r.longest.toFixed(0)).join(', ')})`);
    assert.ok(best.longest < 100, `the page's thread held ${best.longest.toFixed(0)} ms`);
    assert.deepEqual(best.errors, []);
  });

  // Opens the file in a fresh page and reads the list shown and the longest
  // task the page's thread ran meanwhile.
  async function openList(file, title) {
    const { page, errors } = await openPage(browser, server.url);
    // The score view's start (alphaTab's script and player) is its own
    // cost, timed by bench/web_bench.sh; here the list and the tab alone.
    await page.setRequestInterception(true);
    page.on('request', (r) => (r.url().includes('/alphatab/') ? r.abort() : r.continue()));
    // The file handed over first: its decoding is the test's, not the page's.
    await putFile(page, file, path.basename(file));
    await watchStalls(page);
    const start = Date.now();
    assert.equal(await dropPutFile(page, 120000), 'ready', title);
    const opened = Date.now() - start;
    await scoreSettled(page);
    // Every row the page can show, then a last frame for the observer.
    await page.waitForFunction(() => !document.getElementById('more-tracks') ||
                                     document.getElementById('more-tracks').hidden ||
                                     (document.getElementById('more-tracks').click(), false),
                               { timeout: 120000, polling: 200 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const s = await page.evaluate(() => ({
      longest: window.longest,
      rows: [...document.querySelectorAll('#tracks tbody tr')].map((tr) => tr.cells[1].textContent),
      empty: document.getElementById('empty-tracks').hidden ? null
                                                           : document.getElementById('empty-tracks').textContent,
    }));
    await page.close();
    return { ...s, opened, errors };
  }
});
