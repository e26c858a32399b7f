// Drives the page in headless Chromium for bench/web_bench.sh: drops FILE
// REPS times (milliseconds, timed in the page, from the drop to the first
// frame with the tab, and the command line the page ran), then times REPS
// re-renders of a typical song (TYPICAL, the capo changed each time, timed
// from here). One line of JSON.
//
//   node bench/web_bench.mjs FILE REPS TYPICAL

import path from 'node:path';

import { dropFile, dropPutFile, launch, openPage, putFile, setControl, startServer } from '../tests/web/support.mjs';

const [file, reps, typical] = [process.argv[2], Number(process.argv[3] || 5), process.argv[4]];
const server = await startServer();
const browser = await launch();
const times = [];
const rerender = [];
let command = null;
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
} finally {
  await browser.close();
  await server.close();
}
console.log(JSON.stringify({ times, command, rerender }));
