// Drives the page in headless Chromium for bench/web_bench.sh: drops FILE
// REPS times (milliseconds, timed in the page, from the drop to the first
// frame with the tab, and the command lines the page ran), then times REPS
// re-renders of a typical song (TYPICAL, the capo changed each time, timed
// from here), the first tab of each fixture (FIXTURES, comma-separated,
// REPS drops each), and for SONG (a five-minute song) the first tab, then
// the score view drawn after it, with the longest task of the page's thread
// meanwhile (the first drop in a fresh page, which starts alphaTab, then
// REPS - 1 more). One line of JSON.
//
//   node bench/web_bench.mjs FILE REPS TYPICAL FIXTURES SONG

import path from 'node:path';

import { dropFile, dropPutFile, launch, openPage, putFile, setControl, startServer } from '../tests/web/support.mjs';

const [file, reps, typical, fixtures, song] = [process.argv[2], Number(process.argv[3] || 5), process.argv[4],
                                               (process.argv[5] || '').split(',').filter(Boolean), process.argv[6]];
const server = await startServer();
const browser = await launch();
const times = [];
const rerender = [];
const firstTab = {};
const score = [];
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
  if (song) {
    // A page of its own: its first drop starts alphaTab too.
    const { page } = await openPage(browser, server.url);
    await putFile(page, song, path.basename(song));
    for (let i = 0; i < reps; ++i) {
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
      const after = await page.evaluate(() => ({ now: performance.now(), state: document.getElementById('score').dataset.state,
                                                 longest: window.longest }));
      if (after.state !== 'drawn') throw new Error('the score of ' + song + ' was not drawn: ' + after.state);
      score.push({ tab, score: after.now - start, longest: after.longest });
    }
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(JSON.stringify({ times, command, rerender, firstTab, score }));
