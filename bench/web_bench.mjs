// Drives the page in headless Chromium for bench/web_bench.sh: drops the file
// REPS times and prints, per run, the milliseconds from the drop to the tab on
// screen, then the command line the page ran, as JSON on the last line.
//
//   node bench/web_bench.mjs FILE REPS

import path from 'node:path';

import { dropFile, launch, openPage, startServer } from '../tests/web/support.mjs';

const [file, reps] = [process.argv[2], Number(process.argv[3] || 5)];
const server = await startServer();
const browser = await launch();
const times = [];
let command = null;
try {
  const { page } = await openPage(browser, server.url);
  for (let i = 0; i < reps; ++i) {
    const start = performance.now();
    const state = await dropFile(page, file, path.basename(file));
    times.push(performance.now() - start);
    if (state !== 'ready') throw new Error('the page did not convert ' + file);
    command = await page.evaluate(() => JSON.parse(document.getElementById('tab').dataset.command));
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(JSON.stringify({ times, command }));
