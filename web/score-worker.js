// Reads korvala's MusicXML into alphaTab's score off the page's thread: the
// reading of a five-minute song alone would hold the page for a tenth of a
// second. The page gets the score as alphaTab's JSON: a string crosses to
// the page in one copy, where a tree of objects would be rebuilt there
// object by object, and the page parses it natively.
'use strict';

importScripts('alphatab/alphaTab.min.js');

const settings = new alphaTab.Settings();

// alphaTab's script listens here too (it can serve as its own renderer and
// synthesizer) and reads every message's `cmd`: ours has one of its own.
self.addEventListener('message', (event) => {
  const { cmd, read, bytes } = event.data;
  if (cmd !== 'page.readScore') return;
  let answer;
  try {
    const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, settings);
    answer = { read, ok: true, json: alphaTab.model.JsonConverter.scoreToJson(score) };
  } catch (err) {
    answer = { read, ok: false, error: String(err?.message || err) };
  }
  self.postMessage(answer);
});
