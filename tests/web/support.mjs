// What the browser tests share: a static server for web/, headless Chromium,
// files dropped on the page, downloads caught, and the native korvala run
// on the same file with the same options.

import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SITE = path.join(ROOT, 'web');
export const KORVALA = path.resolve(process.env.KORVALA || path.join(ROOT, 'build/release/korvala/korvala'));
// The benchmark's file generator from the same build as korvala.
export const GEN_MIDI = path.resolve(process.env.GEN_MIDI || path.join(path.dirname(KORVALA), '../bench/gen_midi'));
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml',
                '.webmanifest': 'application/manifest+json', '.woff2': 'font/woff2' };

// Serves web/ on 127.0.0.1 at a port the system picks, so runs side by side
// never collide. Records every path asked for (the first-load size).
export async function startServer(root = SITE) {
  const served = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    served.push(path.relative(root, file));
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                         'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, served,
           close: () => new Promise((resolve) => { server.close(resolve); server.closeAllConnections(); }) };
}

export async function launch(extra = []) {
  const args = ['--disable-gpu', '--no-first-run', '--disable-dev-shm-usage', ...extra];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root has no sandbox
  return puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
                            protocolTimeout: 120000 });
}

// A fresh page with downloads going into a folder of its own.
export async function openPage(browser, url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tab-page-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => ['idle', 'error'].includes(document.body.dataset.state),
                             { timeout: 60000 });
  return { page, downloads, errors };
}

// The page's state after its latest answer: 'ready' or 'error'.
export async function settled(page, timeout = 60000) {
  await page.waitForFunction(() => document.body.dataset.state !== 'busy', { timeout });
  return page.evaluate(() => document.body.dataset.state);
}

// Drops the file's bytes on the page as a browser does: a drop event whose
// DataTransfer holds the file. Returns the page's state once it has answered.
export async function dropFile(page, file, name = path.basename(file), timeout = 60000) {
  await putFile(page, file, name);
  return dropPutFile(page, timeout);
}

// Hands the file to the page as a File object, kept for dropPutFile.
export async function putFile(page, file, name = path.basename(file)) {
  await page.evaluate((base64, name) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    window.testFile = new File([bytes], name, { type: 'audio/midi' });
  }, fs.readFileSync(file).toString('base64'), name);
}

// Drops the file putFile gave; resolves with the page's state and the
// milliseconds from the drop to the first frame after the answer.
export async function dropPutFile(page, timeout = 60000) {
  const { state, ms } = await page.evaluate(async (timeout) => {
    document.body.dataset.state = 'busy';
    const data = new DataTransfer();
    data.items.add(window.testFile);
    const start = performance.now();
    const target = document.querySelector('main');
    for (const type of ['dragenter', 'dragover', 'drop'])
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    while (document.body.dataset.state === 'busy') {
      if (performance.now() - start > timeout) break;
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return { state: document.body.dataset.state, ms: performance.now() - start };
  }, timeout);
  page.lastDropMs = ms;
  return state;
}

// Picks the file through the page's file input instead.
export async function pickFile(page, file) {
  const input = await page.$('#file');
  await page.evaluate(() => { document.body.dataset.state = 'busy'; });
  await input.uploadFile(file);
  return settled(page);
}

// Changes a control as a user does and waits for the new tab.
export async function setControl(page, selector, value) {
  await page.evaluate((selector, value) => {
    const el = document.querySelector(selector);
    if (el.type === 'checkbox' || el.type === 'radio') el.checked = value;
    else el.value = String(value);
    document.body.dataset.state = 'busy';
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, selector, value);
  return settled(page);
}

// Clicks a download button and returns the file's name and bytes.
export async function download(page, downloads, format) {
  const before = new Set(fs.readdirSync(downloads));
  await page.click(`.downloads button[data-format=${format}]`);
  const deadline = Date.now() + 60000;
  for (;;) {
    const fresh = fs.readdirSync(downloads).filter((f) => !before.has(f) && !f.endsWith('.crdownload'));
    if (fresh.length) return { name: fresh[0], bytes: fs.readFileSync(path.join(downloads, fresh[0])) };
    if (Date.now() > deadline) throw new Error(`no ${format} download appeared`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// korvala's command line for the options the page sent with its last tab.
export function korvalaArgs(options, format) {
  const args = ['--format', format];
  if (options.tracks.length) args.push('--tracks', options.tracks.join(','));
  args.push('--tuning', options.tuning, '--capo', String(options.capo),
            '--fingering', options.fingering, '--transpose', String(options.transpose),
            '--max-span', String(options.max_span), '--max-fret', String(options.max_fret));
  if (options.chord_names) args.push('--chord-names');
  if (format === 'ascii') args.push('--width', String(options.width));
  return args;
}

// Runs korvala beside a copy of the file under the page's name, so both
// name the file alike. Returns stdout as bytes.
export function runKorvala(file, name, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvala-'));
  fs.copyFileSync(file, path.join(dir, name));
  const run = spawnSync(KORVALA, [...args, '--', name], { cwd: dir, maxBuffer: 1 << 30 });
  fs.rmSync(dir, { recursive: true, force: true });
  if (run.status !== 0)
    throw new Error(`korvala ${args.join(' ')} ${name}: status ${run.status}: ${run.stderr}`);
  return run.stdout;
}

export function korvalaList(file, name) {
  return runKorvala(file, name, ['--list']).toString();
}

export function haveKorvala() {
  try {
    execFileSync(KORVALA, ['--version']);
    return true;
  } catch {
    return false;
  }
}
