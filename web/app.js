// The page: takes a file, keeps the options, asks the worker for tab and
// shows it. The converter is korvala's own command, compiled into
// tabweb.wasm and run in worker.js, so a large file never blocks the page.
'use strict';

const $ = (id) => document.getElementById(id);

const EXTENSIONS = { ascii: '.txt', classic: '.tab', json: '.json', musicxml: '.musicxml' };
const MIME = { ascii: 'text/plain', classic: 'text/plain', json: 'application/json',
               musicxml: 'application/vnd.recordare.musicxml+xml' };
const GUITAR_PARTS = new Set(['guitar', 'bass', 'guitar?', 'bass?']);

const state = {
  song: null,         // what web_open answered for the current file
  chosen: new Set(),  // track numbers to convert
  width: 80,          // characters the tab pane holds
  shown: false,       // a tab is on screen
};

// ---- The worker ---------------------------------------------------------

const worker = new Worker('worker.js');
const pending = new Map();  // id -> {resolve}
let nextId = 1;
let latestConvert = 0;      // answers to older conversions are dropped

const workerReady = new Promise((resolve, reject) => {
  worker.addEventListener('message', function first(event) {
    if (event.data.type === 'ready') resolve();
    else if (event.data.type === 'failed') reject(new Error(event.data.error));
    else return;
    worker.removeEventListener('message', first);
  });
});

worker.addEventListener('message', (event) => {
  const msg = event.data;
  const req = pending.get(msg.id);
  if (!req) return;
  if (msg.type === 'done') {
    pending.delete(msg.id);
    req.resolve(msg.result);
  }
});

function ask(message, transfer = []) {
  const id = nextId++;
  return {
    id,
    done: new Promise((resolve) => {
      pending.set(id, { resolve });
      worker.postMessage({ id, ...message }, transfer);
    }),
  };
}

// ---- Status, progress and problems ----------------------------------------

function setBusy(text) {
  document.body.dataset.state = 'busy';
  $('status').textContent = text;
  $('progress').hidden = false;
  $('progress').removeAttribute('value');  // indeterminate: the module reports no steps
}

function setIdle(text, stateName = 'ready') {
  document.body.dataset.state = stateName;
  $('status').textContent = text;
  $('progress').hidden = true;
}

// A lead in plain words before the reader's own, which name the byte.
function plainProblem(name, error) {
  let lead = name + ' could not be read.';
  if (/Not MIDI|Unknown header|MThd/i.test(error)) lead = name + ' is not a MIDI file.';
  else if (/ends|premature|short|truncat/i.test(error)) lead = name + ' is damaged: it ends too early.';
  else if (/empty/i.test(error)) lead = name + ' is empty.';
  return lead + ' Details: ' + error;
}

function showProblem(text) {
  $('problem').textContent = text;
  $('problem').hidden = !text;
}

// ---- Taking a file ---------------------------------------------------------

async function openFile(file) {
  showProblem('');
  setBusy('Reading ' + file.name);
  const bytes = await file.arrayBuffer();
  await workerReady;
  const reply = await ask({ type: 'open', name: file.name, bytes }, [bytes]).done;
  const answer = reply.ok ? JSON.parse(reply.text) : reply;
  if (!answer.ok) {
    state.song = null;  // the module keeps no song after a failed read
    state.shown = false;
    $('work').hidden = true;
    setIdle('Choose another file.', 'error');
    showProblem(plainProblem(file.name, answer.error));
    return;
  }
  state.song = answer;
  const withNotes = answer.tracks.filter((t) => t.notes > 0);
  let chosen = withNotes.filter((t) => GUITAR_PARTS.has(t.part));
  if (chosen.length === 0) chosen = withNotes.filter((t) => t.part !== 'drums');
  state.chosen = new Set(chosen.map((t) => t.number));
  fillTracks(answer.tracks, answer.empty_tracks);
  $('work').hidden = false;
  convert();
}

// The rows of korvala --list for the tracks with notes, one checkbox each,
// a page of rows at a time: a file may hold tens of thousands of tracks,
// and a table of them all at once would hold the page for seconds. The
// empty tracks are one line.
const ROWS_AT_ONCE = 200;
let rowsToShow = [];

function fillTracks(tracks, empty) {
  $('tracks').tBodies[0].replaceChildren();
  rowsToShow = tracks.slice();
  addTrackRows();
  $('empty-tracks').hidden = empty === 0;
  $('empty-tracks').textContent = empty.toLocaleString('en-US') + (empty === 1 ? ' empty track' : ' empty tracks');
}

function addTrackRows() {
  const body = $('tracks').tBodies[0];
  const rows = document.createDocumentFragment();
  for (const t of rowsToShow.splice(0, ROWS_AT_ONCE)) {
    const row = document.createElement('tr');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.id = 'track-' + t.number;
    box.checked = state.chosen.has(t.number);
    box.setAttribute('aria-label', 'Convert track ' + t.number + (t.name === '-' ? '' : ', ' + t.name));
    row.insertCell().append(box);
    for (const text of [t.number, t.notes, t.channels, t.lowest, t.highest, t.part, tabFor(t), t.instrument, t.name])
      row.insertCell().textContent = String(text);
    rows.append(row);
  }
  body.append(rows);
  const more = $('more-tracks');
  more.hidden = rowsToShow.length === 0;
  more.textContent = 'Show ' + Math.min(ROWS_AT_ONCE, rowsToShow.length).toLocaleString('en-US') +
                     ' more of ' + rowsToShow.length.toLocaleString('en-US') + ' tracks';
}

// ---- Options --------------------------------------------------------------

function intValue(id) {
  const input = $(id);
  const n = Number.parseInt(input.value, 10);
  return Number.isFinite(n) ? Math.min(Math.max(n, Number(input.min)), Number(input.max))
                            : Number(input.defaultValue);
}

// The instrument a track's tab is for: its own (by its program) unless one
// is chosen for every track.
function tabFor(t) {
  const chosen = $('instrument').value;
  return chosen === 'auto' || t.tab === '-' ? t.tab : chosen;
}

function showTabColumn() {
  const index = 7;  // the box, #, notes, channels, lowest, highest, part, tab
  for (const row of $('tracks').tBodies[0].rows) {
    const t = state.song && state.song.tracks.find((s) => String(s.number) === row.cells[1].textContent);
    if (t) row.cells[index].textContent = tabFor(t);
  }
}

function tuningValue() {
  if ($('tuning').value !== 'custom') return $('tuning').value;
  return ['s1', 's2', 's3', 's4', 's5', 's6'].map((id) => $(id).value.trim()).join(',');
}

// korvala's command line for the settings on screen; the module runs
// korvala itself on it. Each format gets the options korvala takes with it;
// the report keeps its own line length.
function commandLine(format) {
  const fingering = document.querySelector('input[name=fingering]:checked').value;
  const args = ['--format', format,
                '--tracks', [...state.chosen].sort((a, b) => a - b).join(','), '--fingering', fingering];
  // Left to each instrument's own span and frets until changed.
  for (const id of fingering === 'playable' ? ['max-span', 'max-fret'] : [])
    if ($(id).value !== $(id).defaultValue) args.push('--' + id, String(intValue(id)));
  const instrument = $('instrument').value;
  if (instrument !== 'auto') args.push('--instrument', instrument);
  // A guitar tuning other than standard puts every track on that guitar.
  if (instrument !== 'auto' || tuningValue() !== 'standard') args.push('--tuning', tuningValue());
  args.push('--capo', String(intValue('capo')),
            '--transpose', $('auto-octave').checked ? 'auto' : String(intValue('transpose')));
  if ($('chord-names').checked && format !== 'musicxml') args.push('--chord-names');
  if (format !== 'musicxml') args.push('--stats');
  if (format === 'ascii') args.push('--width', String(state.width));
  return args;
}

// Characters of the monospaced face that fit the pane, so the tab wraps
// where the window does. The face is measured once, outside the pane: a
// probe inside it would lay out the whole tab shown again.
let charWidth = 0;
function paneWidth() {
  const pane = $('tab');
  if (!charWidth) {
    const probe = document.createElement('pre');
    probe.className = 'tab probe';
    probe.textContent = '0'.repeat(100);
    document.body.append(probe);
    charWidth = measureText(probe) || 8;
    probe.remove();
  }
  const style = getComputedStyle(pane);
  const inner = pane.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return Math.max(20, Math.floor(inner / charWidth));
}

function measureText(el) {
  const range = document.createRange();
  range.selectNodeContents(el);
  return range.getBoundingClientRect().width / 100;
}

// A long tab goes in as blocks of lines that the browser lays out only
// when they come into view; the text of the pane stays the tab, byte for byte.
const BLOCK_LINES = 120;
function showTab(text) {
  const pane = $('tab');
  const blocks = [];
  let start = 0;
  while (start < text.length) {
    let end = start;
    for (let n = 0; n < BLOCK_LINES && end < text.length; ++n) {
      const nl = text.indexOf('\n', end);
      end = nl < 0 ? text.length : nl + 1;
    }
    const block = document.createElement('span');
    block.className = 'block';
    block.textContent = text.slice(start, end);
    blocks.push(block);
    start = end;
  }
  pane.replaceChildren(...blocks);
}

// ---- Converting and showing --------------------------------------------------

async function convert() {
  if (!state.song) return;
  if (state.chosen.size === 0) {
    $('tab').textContent = '';
    setIdle('Choose a track to convert.');
    return;
  }
  state.width = paneWidth();
  const args = commandLine('ascii');
  const request = ask({ type: 'convert', args });
  latestConvert = request.id;
  setBusy('Converting');
  const answer = await request.done;
  if (request.id !== latestConvert) return;  // a newer choice is on its way
  if (!answer.ok) {
    setIdle('Nothing converted.', 'error');
    showProblem(answer.error);
    return;
  }
  showProblem('');
  state.shown = true;
  const text = new TextDecoder().decode(answer.bytes);
  showTab(text);
  $('tab').dataset.width = String(state.width);
  $('tab').dataset.command = JSON.stringify(args);
  showMessages(answer.messages, text);
  setIdle('Converted ' + state.song.file + '.');
}

// The command's notes and the tab's closing lines, in plain words.
function plainWords(line) {
  const auto = /^--transpose auto: \+?(-?\d+) semitones \((\d+) of (\d+) notes on the neck\)/.exec(line);
  if (auto) {
    const shift = Number(auto[1]);
    return (shift === 0 ? 'Automatic octave: no shift needed' :
            `Automatic octave: moved ${shift > 0 ? 'up' : 'down'} ${Math.abs(shift) / 12} octave(s)`) +
           `; ${auto[2]} of ${auto[3]} notes fit the neck.`;
  }
  return line;
}

function showMessages(messages, tab) {
  const list = $('messages');
  list.replaceChildren();
  const lines = messages.map((m) => [plainWords(m), m.startsWith('--transpose auto') ? 'note' : 'warn']);
  // One pass over the tab for the lines wanted, not a split of it all.
  let track = '';
  for (const m of tab.matchAll(/^(?:(Track .*)|(\d+) notes?, (\d+) not placed: (.*)\.)$/gm)) {
    if (m[1] !== undefined) track = m[1];
    else lines.push([`${track ? track + ': ' : ''}${m[3]} of ${m[2]} notes could not be placed, ${m[4]}.`, 'warn']);
  }
  for (const [text, kind] of lines) {
    const item = document.createElement('li');
    item.className = kind;
    item.textContent = text;
    list.append(item);
  }
}

// ---- Downloads ------------------------------------------------------------

function songStem() {
  return state.song.file.replace(/\.(mid|midi|kar|smf)$/i, '') || 'song';
}

async function download(format) {
  if (!state.shown) return;
  if (state.chosen.size === 0) {
    showProblem('Choose a track to convert first.');
    return;
  }
  setBusy('Writing ' + EXTENSIONS[format]);
  const answer = await ask({ type: 'convert', args: commandLine(format) }).done;
  if (!answer.ok) {
    setIdle('Nothing written.', 'error');
    showProblem(answer.error);
    return;
  }
  const url = URL.createObjectURL(new Blob([answer.bytes], { type: MIME[format] }));
  const link = document.createElement('a');
  link.href = url;
  link.download = songStem() + EXTENSIONS[format];
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  setIdle('Wrote ' + link.download + '.');
}

// ---- Wiring ---------------------------------------------------------------

let instruments = [];

// The tunings of the instrument chosen (the guitar's for each track's own);
// six custom strings for the guitar only.
function fillTunings(tunings, custom) {
  const select = $('tuning');
  select.replaceChildren();
  for (const t of tunings) select.add(new Option(t.name + ' (' + t.notes + ')', t.name));
  if (custom) select.add(new Option('custom…', 'custom'));
  $('custom-tuning').hidden = true;
}

function fillInstruments(list) {
  instruments = list;
  for (const i of list) $('instrument').add(new Option(i.name + ' (' + i.description + ')', i.name));
}

function wire() {
  $('drop').addEventListener('click', () => $('file').click());
  $('more-tracks').addEventListener('click', addTrackRows);
  // One listener for every track's box, however many rows there are.
  $('tracks').addEventListener('change', (e) => {
    const box = e.target;
    if (!box.id.startsWith('track-')) return;
    const number = Number(box.id.slice(6));
    if (box.checked) state.chosen.add(number); else state.chosen.delete(number);
    convert();
  });
  $('file').addEventListener('change', () => {
    if ($('file').files.length) openFile($('file').files[0]);
    $('file').value = '';
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
  });

  $('instrument').addEventListener('change', () => {
    const name = $('instrument').value;
    const chosen = instruments.find((i) => i.name === (name === 'auto' ? 'guitar' : name));
    if (chosen) fillTunings(chosen.tunings, chosen.name === 'guitar');
    showTabColumn();
    convert();
  });
  $('tuning').addEventListener('change', () => {
    $('custom-tuning').hidden = $('tuning').value !== 'custom';
    convert();
  });
  // Hand span and highest fret belong to the playable placement.
  for (const radio of document.querySelectorAll('input[name=fingering]')) {
    radio.addEventListener('change', () => {
      const classic = $('fing-classic').checked;
      $('max-span').disabled = classic;
      $('max-fret').disabled = classic;
    });
  }
  $('auto-octave').addEventListener('change', () => {
    $('transpose').disabled = $('auto-octave').checked;
    convert();
  });
  for (const el of document.querySelectorAll('.controls input:not([type=checkbox][id^=track-])')) {
    if (el.id === 'file' || el.id === 'auto-octave') continue;
    el.addEventListener('change', convert);
  }
  for (const button of document.querySelectorAll('.downloads button'))
    button.addEventListener('click', () => download(button.dataset.format));

  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      charWidth = 0;  // a narrow screen has a smaller face
      if (state.song && paneWidth() !== state.width) convert();
    }, 150);
  });
}

async function start() {
  wire();
  if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
  try {
    await workerReady;
    const info = await ask({ type: 'info' }).done;
    fillTunings(info.tunings, true);
    fillInstruments(info.instruments);
    setIdle('Ready. Drop a MIDI file or choose one.', 'idle');
  } catch (err) {
    setIdle('The converter could not start: ' + err.message, 'error');
  }
}

start();
