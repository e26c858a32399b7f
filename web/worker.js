// Runs the converter off the page's thread, so a large file never freezes
// the page. Requests are answered in order; the module is synchronous.
'use strict';

importScripts('tabweb.js');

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
// what it shows.
function convert(args) {
  const result = JSON.parse(api.convert(JSON.stringify(args)));
  const ptr = api.output();
  result.bytes = api.module.HEAPU8.slice(ptr, ptr + result.size);
  return result;
}

self.onmessage = async (event) => {
  const req = event.data;
  await ready;
  errLines = [];
  let result;
  try {
    if (req.type === 'open') result = open(req.name, req.bytes);
    else if (req.type === 'info') result = JSON.parse(api.info());
    else result = convert(req.args);
  } catch (err) {
    // An abort inside the module leaves it unusable: say so plainly.
    result = { ok: false, error: 'The converter stopped unexpectedly (' + String(err) + '). Reload the page to go on.' };
  }
  result.messages = errLines;
  if (!result.ok && !result.error) result.error = errLines.join(' ') || 'The conversion failed.';
  self.postMessage({ id: req.id, type: 'done', result }, result.bytes ? [result.bytes.buffer] : []);
};
