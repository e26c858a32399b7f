// Drives the page in headless Chromium for bench/web_bench.sh: drops FILE
// REPS times (milliseconds, timed in the page, from the drop to the first
// frame with the tab, and the command lines the page ran), then times REPS
// re-renders of a typical song (TYPICAL, the capo changed each time, timed
// from here), the first tab of each fixture (FIXTURES, comma-separated,
// REPS drops each), and for SONG (a five-minute song), in REPS fresh pages,
// the first tab, then the score view drawn after it, with the longest task
// of the page's thread from the drop on (the first drop in the page, which
// starts alphaTab, and a second one, alphaTab running). LIMIT, a song of as
// many notes as the score view draws, is timed the same way in three fresh
// pages. With BEFORE, the web/ folder of an older tree, built, the first tab
// of each fixture on both pages in turns: the first drop on a page visited
// before, a second after it is ready, and a drop a second after the last
// score was drawn. One line of JSON.
//
//   node bench/web_bench.mjs FILE REPS TYPICAL FIXTURES SONG [LIMIT [BEFORE]]

import path from 'node:path';

import { dropFile, dropPutFile, launch, openPage, putFile, setControl, startServer } from '../tests/web/support.mjs';

const [file, reps, typical, fixtures, song, limit, before] = [
  process.argv[2], Number(process.argv[3] || 5), process.argv[4], (process.argv[5] || '').split(',').filter(Boolean),
  process.argv[6], process.argv[7], process.argv[8]];
const server = await startServer();
const beforeServer = before ? await startServer(path.resolve(before)) : null;
const browser = await launch();
const times = [];
const rerender = [];
const firstTab = {};
const score = [];
const atLimit = [];
const side = {};
let command = null;

const drawn = (page) => page.waitForFunction(
  () => ['drawn', 'failed', 'skipped'].includes(document.getElementById('score').dataset.state), { timeout: 120000, polling: 5 });

try {
  const { page } = await openPage(browser, server.url);
  await putFile(page, file, path.basename(file));
  for (let i = 0; i < reps; ++i) {
    const state = await dropPutFile(page);
    times.push(page.lastDropMs);
    if (state !== 'ready') throw new Error('the page did not convert ' + file);
    command = await page.evaluate(() => JSON.parse(document.getElementById('tab').dataset.command));
  }
  await dropFile(page, typical);
  for (let i = 0; i < reps; ++i) {
    const start = performance.now();
    await setControl(page, '#capo', (i % 2) + 1);
    rerender.push(performance.now() - start);
  }
  for (const f of fixtures) {
    await putFile(page, f, path.basename(f));
    firstTab[path.basename(f)] = [];
    for (let i = 0; i < reps; ++i) {
      await dropPutFile(page);
      firstTab[path.basename(f)].push(page.lastDropMs);
      await drawn(page);  // the score's work kept out of the next drop's time
    }
  }
  // The drop of a song in a fresh page, then another in it: each one's first
  // tab, its score view drawn after it and the longest task from the drop on.
  const scoreRuns = async (f, again) => {
    const { page } = await openPage(browser, server.url);
    await putFile(page, f, path.basename(f));
    const runs = [];
    for (let i = 0; i < (again ? 2 : 1); ++i) {
      await page.evaluate(() => {
        window.longest = 0;
        window.observer?.disconnect();
        window.observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
        });
        window.observer.observe({ type: 'longtask' });
      });
      await dropPutFile(page);
      const tab = page.lastDropMs;
      const start = await page.evaluate(() => performance.now());
      await drawn(page);
      // A last frame, for a task at the end to reach the observer.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const after = await page.evaluate(() => ({ now: performance.now(), state: document.getElementById('score').dataset.state,
                                                 longest: window.longest }));
      if (after.state !== 'drawn') throw new Error('the score of ' + f + ' was not drawn: ' + after.state);
      runs.push({ tab, score: after.now - start, longest: after.longest });
    }
    await page.close();
    return runs;
  };
  if (song) for (let i = 0; i < reps; ++i) score.push(await scoreRuns(song, true));
  if (limit) for (let i = 0; i < 3; ++i) atLimit.push((await scoreRuns(limit, false))[0]);
  if (beforeServer) {
    const sites = { before: beforeServer.url, now: server.url };
    // Visited once each: the service worker installed, as on a return visit.
    for (const url of Object.values(sites)) {
      const { page } = await openPage(browser, url);
      await page.evaluate(() => navigator.serviceWorker?.ready);
      await page.close();
    }
    const settledScore = (page) => page.waitForFunction(
      () => !document.getElementById('score') || ['drawn', 'failed', 'skipped'].includes(document.getElementById('score').dataset.state),
      { timeout: 120000, polling: 5 });
    for (let i = 0; i < reps; ++i) {
      for (const f of fixtures) {
        for (const [site, url] of Object.entries(sites)) {
          const times = ((side[path.basename(f)] ??= {})[site] ??= { visited: [], again: [] });
          const { page } = await openPage(browser, url);
          await putFile(page, f, path.basename(f));
          // A user's drop comes a while after the page is ready.
          await new Promise((r) => setTimeout(r, 1000));
          await dropPutFile(page);
          times.visited.push(page.lastDropMs);
          await settledScore(page);
          await new Promise((r) => setTimeout(r, 1000));
          await dropPutFile(page);
          times.again.push(page.lastDropMs);
          await page.close();
        }
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
  await beforeServer?.close();
}
console.log(JSON.stringify({ times, command, rerender, firstTab, score, atLimit, side }));
