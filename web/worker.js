// Runs the converter off the page's thread, so a large file never freezes
// the page. Requests are answered in order; the module is synchronous.
'use strict';

importScripts('tabweb.js', 'join.js');

let api = null;
let errLines = []; // what the command wrote to standard error during it

const ready = createTabModule({
  print: () => {},
  printErr: (line) => errLines.push(line.replace(/^korvala: /, '')),
}).then((m) => {
  api = {
    module: m,
    open: m.cwrap('web_open', 'string', ['string', 'number', 'number']),
    info: m.cwrap('web_info', 'string', []),
    convert: m.cwrap('web_convert', 'string', ['string']),
    output: m.cwrap('web_output', 'number', []),
  };
  self.postMessage({ type: 'ready' });
}, (err) => {
  self.postMessage({ type: 'failed', error: String(err) });
});

function open(name, bytes) {
  const m = api.module;
  const data = new Uint8Array(bytes);
  const ptr = m._malloc(Math.max(1, data.length));
  try {
    m.HEAPU8.set(data, ptr);
    // The rows go to the page as text: tens of thousands of small objects
    // cost the page's thread more to receive than the text does to parse.
    const text = api.open(name, ptr, data.length);
    const { ok, error } = JSON.parse(text);
    return ok ? { ok, text } : { ok, error };
  } finally {
    m._free(ptr);
  }
}

// The output as bytes, exactly as korvala writes them; the page decodes
// what it shows. Several runs (one a track, each with its own octave) are
// joined into one file as korvala lays out one run over their tracks; the
// messages of each run then name its track.
function convert(runs, format, labels) {
  const texts = [], messages = [];
  let result = null;
  for (let i = 0; i < runs.length; ++i) {
    errLines = [];
    result = JSON.parse(api.convert(JSON.stringify(runs[i])));
    for (const line of errLines) messages.push(runs.length > 1 ? labels[i] + ': ' + line : line);
    if (!result.ok) return { ...result, error: errLines.join(' ') || 'The conversion failed.', messages };
    const ptr = api.output();
    const bytes = api.module.HEAPU8.slice(ptr, ptr + result.size);
    if (runs.length === 1) return { ...result, bytes, messages };
    texts.push(new TextDecoder().decode(bytes));
  }
  const bytes = new TextEncoder().encode(joinOutputs(format, texts));
  return { ...result, size: bytes.length, bytes, messages };
}

// A first conversion runs code the module has not compiled yet, which the
// browser compiles as it goes: a few tens of milliseconds that would fall on
// the user's first tab. A song of a few strummed chords, converted as the
// page converts, is played through once while the page waits for a file;
// never once a file of the user's is open, since it replaces the song kept.
let opened = false;

function warmUp() {
  if (opened) return;
  const track = [0x00, 0xC0, 25];
  for (const chord of [[40, 47, 52, 56, 59, 64], [45, 52, 57, 61, 64], [38, 45, 50, 54, 57]]) {
    chord.forEach((pitch, k) => track.push(k ? 3 : 0, 0x90, pitch, 90));
    chord.forEach((pitch, k) => track.push(...(k ? [0] : [0x81, 0x20]), 0x80, pitch, 0));  // 160 ticks on
  }
  track.push(0x00, 0xFF, 0x2F, 0x00);
  const song = [...'MThd'].map((c) => c.charCodeAt(0)).concat([0, 0, 0, 6, 0, 0, 0, 1, 0, 96],
    [...'MTrk'].map((c) => c.charCodeAt(0)), [0, 0, 0, track.length], track);
  try {
    open('warm-up.mid', new Uint8Array(song).buffer);
    for (const format of ['ascii', 'musicxml']) {
      convert([['--format', format, '--tracks', '1', '--fingering', 'playable', '--capo', '0', '--transpose', 'auto',
                '--stats', '--chord-names']], format, []);
    }
  } catch {
    // A warm-up that fails costs the user nothing but the time it saves.
  }
}

self.onmessage = async (event) => {
  const req = event.data;
  await ready;
  errLines = [];
  let result;
  try {
    if (req.type === 'open') {
      opened = true;
      result = open(req.name, req.bytes);
    } else if (req.type === 'info') {
      result = JSON.parse(api.info());
      setTimeout(warmUp, 0);  // once the page has what it shows before a file
    } else {
      result = convert(req.runs, req.format, req.labels);
    }
  } catch (err) {
    // An abort inside the module leaves it unusable: say so plainly.
    result = { ok: false, error: 'The converter stopped unexpectedly (' + String(err) + '). Reload the page to go on.' };
  }
  result.messages ??= errLines;
  if (!result.ok && !result.error) result.error = errLines.join(' ') || 'The conversion failed.';
  self.postMessage({ id: req.id, type: 'done', result }, result.bytes ? [result.bytes.buffer] : []);
};
