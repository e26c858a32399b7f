// Keeps the page working offline: every file of the site is cached on the
// first visit (from the browser's cache where it can, so the first load is
// not fetched twice), and asked for afresh whenever the network is there, so
// an updated page is never held back by the cache.
'use strict';

const CACHE = 'tab-page-v3';
// The whole site: the page, the converter, and the score view's alphaTab
// with its music font and SoundFont.
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'worker.js', 'join.js', 'tabweb.js', 'tabweb.wasm',
               'score-worker.js', 'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
               'alphatab/alphaTab.min.js', 'alphatab/font/Bravura.woff2', 'alphatab/soundfont/sonivox.sf3'];

self.addEventListener('install', (event) => {
  const requests = FILES.map((f) => new Request(f, { cache: 'force-cache' }));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(requests)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) =>
    Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n)))));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(event.request, copy));
    }
    return response;
  }).catch(() => caches.match(event.request)));
});
