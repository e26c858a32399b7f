// The page: takes a file, keeps the options, asks the worker for tab and
// shows it. The converter is korvala's own command, compiled into
// tabweb.wasm and run in worker.js, so a large file never blocks the page.
// The ASCII tab comes first; the score view and player (score.js, on
// alphaTab) load after it and draw korvala's MusicXML of the same options.
'use strict';

const $ = (id) => document.getElementById(id);

const EXTENSIONS = { ascii: '.txt', classic: '.tab', json: '.json', musicxml: '.musicxml', gp: '.gp' };
const MIME = { ascii: 'text/plain', classic: 'text/plain', json: 'application/json',
               musicxml: 'application/vnd.recordare.musicxml+xml', gp: 'application/octet-stream' };
// What is chosen at first: the guitar parts; bass and drums only when asked
// (a bass ticked beside a guitar used to pull the guitar's octave with it).
const GUITAR_PARTS = new Set(['guitar', 'guitar?']);

const state = {
  song: null,         // what web_open answered for the current file
  chosen: new Set(),  // track numbers to convert
  width: 80,          // characters the tab pane holds
  shown: false,       // a tab is on screen
  view: 'score',      // 'score' or 'ascii': the pane the user chose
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

// 65,533: a count with its thousands marked. Not toLocaleString, whose
// first call in a page sets up the browser's number formats for tens of
// milliseconds, ahead of the first tab.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');

// ---- Taking a file ---------------------------------------------------------

async function openFile(file) {
  const reading = file.arrayBuffer();  // under way while the page changes
  showProblem('');
  score.clear();
  setBusy('Reading ' + file.name);
  const bytes = await reading;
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
  let chosen = answer.tracks.filter((t) => GUITAR_PARTS.has(t.part));
  if (chosen.length === 0) chosen = answer.tracks.filter((t) => t.part !== 'drums');
  state.chosen = new Set(chosen.map((t) => t.number));
  $('work').hidden = false;
  document.body.classList.add('has-song');
  // The tab asked for first, the rows filled while the worker converts
  // (they take the whole width above the columns, so the tab's is the same).
  const converted = convert();
  fillTracks(answer.tracks, answer.empty_tracks);
  await converted;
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
  $('empty-tracks').textContent = grouped(empty) + (empty === 1 ? ' empty track' : ' empty tracks');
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
  more.textContent = 'Show ' + grouped(Math.min(ROWS_AT_ONCE, rowsToShow.length)) +
                     ' more of ' + grouped(rowsToShow.length) + ' tracks';
}

// ---- Options --------------------------------------------------------------

function intValue(id) {
  const input = $(id);
  const n = Number.parseInt(input.value, 10);
  return Number.isFinite(n) ? Math.min(Math.max(n, Number(input.min)), Number(input.max))
                            : Number(input.defaultValue);
}

// The instrument a track's tab is for: its own (by its program) unless one
// is chosen for every track, or a tuning is given, which is for one
// instrument: the guitar's named ones the guitar, custom notes the
// instrument their count names.
function tabFor(t) {
  const chosen = $('instrument').value;
  if (t.tab === '-') return t.tab;
  if (chosen !== 'auto') return chosen;
  if ($('tuning').value === 'custom') return byCount[customNotes().length] || t.tab;
  return $('tuning').value === 'standard' ? t.tab : 'guitar';
}

function showTabColumn() {
  const index = 7;  // the box, #, notes, channels, lowest, highest, part, tab
  for (const row of $('tracks').tBodies[0].rows) {
    const t = state.song && state.song.tracks.find((s) => String(s.number) === row.cells[1].textContent);
    if (t) row.cells[index].textContent = tabFor(t);
  }
}

// The custom tuning's notes, separated by blanks or commas.
function customNotes() {
  return $('custom-notes').value.split(/[\s,]+/).filter(Boolean);
}

function tuningValue() {
  if ($('tuning').value !== 'custom') return $('tuning').value;
  return customNotes().join(',');
}

// What the custom notes are for: the instrument chosen, else the one their
// count names, as --tuning does.
function showCustomInstrument() {
  const count = customNotes().length;
  const chosen = $('instrument').value;
  const instrument = instruments.find((i) => i.name === (chosen === 'auto' ? byCount[count] : chosen));
  $('custom-instrument').textContent = !instrument ? `${count} notes: give 4 to 8`
    : `${count} notes ${chosen === 'auto' ? 'make a' : 'for the'} ${instrument.description}`;
}

// korvala's command line for the settings on screen and these tracks; the
// module runs korvala itself on it. Each format gets the options korvala
// takes with it; the report keeps its own line length.
function commandLine(format, tracks) {
  const fingering = document.querySelector('input[name=fingering]:checked').value;
  const args = ['--format', format, '--tracks', tracks.join(','), '--fingering', fingering];
  // Left to each instrument's own span and frets until changed.
  for (const id of fingering === 'playable' ? ['max-span', 'max-fret'] : [])
    if ($(id).value !== $(id).defaultValue) args.push('--' + id, String(intValue(id)));
  // Left to korvala (strums gathered on a track played by hand) until chosen.
  const merge = $('merge').value;
  if (merge !== 'auto') args.push('--merge', merge === '0' ? '0' : String(intValue('merge-ms')));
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

// The command lines for a format: one over all the chosen tracks, or with
// the automatic octave one a track, so each track gets its own shift (the
// worker joins them as korvala lays out several tracks). Each run reads the
// whole file, so past a few tracks one shift serves them all. The classic
// report is tabcli's and stays one run.
const PER_TRACK_MOST = 8;

function conversion(format) {
  const tracks = [...state.chosen].sort((a, b) => a - b);
  const perTrack = $('auto-octave').checked && tracks.length > 1 && tracks.length <= PER_TRACK_MOST &&
                   format !== 'classic';
  return {
    type: 'convert', format,
    runs: perTrack ? tracks.map((t) => commandLine(format, [t])) : [commandLine(format, tracks)],
    labels: perTrack ? tracks.map((t) => 'Track ' + t) : [],
  };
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
  // The column's width, not the pane's: the pane is hidden behind the score.
  const style = getComputedStyle(pane);
  const inner = pane.parentElement.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) -
                parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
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

function afterPaint(work) {
  requestAnimationFrame(() => setTimeout(work, 0));
}

// The print-out sizes the face so that the longest line fits the page.
function longestLine(text) {
  let most = 0;
  for (let start = 0; start < text.length;) {
    const nl = text.indexOf('\n', start);
    const end = nl < 0 ? text.length : nl;
    most = Math.max(most, end - start);
    start = end + 1;
  }
  return most;
}

// ---- Converting and showing --------------------------------------------------

async function convert() {
  if (!state.song) return;
  if (state.chosen.size === 0) {
    $('tab').textContent = '';
    score.clear();
    showView();
    setIdle('Choose a track to convert.');
    return;
  }
  state.width = paneWidth();
  const message = conversion('ascii');
  const scoreMessage = conversion('musicxml');  // the score of the same settings, asked for after the tab
  const request = ask(message);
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
  $('tab').style.setProperty('--tab-chars', String(longestLine(text)));
  $('tab').dataset.command = JSON.stringify(message.runs);
  showMessages(answer.messages, text);
  setIdle('Converted ' + state.song.file + '.');
  showView();
  // The score is read off the page's thread, but the page still rebuilds it
  // and makes its MIDI in tasks that grow with the notes: past the limit
  // they would hold the page, so a long song keeps to the ASCII tab.
  const notes = state.song.tracks.filter((t) => state.chosen.has(t.number)).reduce((n, t) => n + t.notes, 0);
  // After the tab's first frame: alphaTab's start and the score's drawing
  // must not hold the tab back.
  const chordsMessage = $('chord-names').checked ? conversion('json') : null;
  if (notes <= SCORE_MOST_NOTES) afterPaint(() => { if (request.id === latestConvert) score.show(scoreMessage, chordsMessage); });
  else score.skip(`The score view draws up to ${grouped(SCORE_MOST_NOTES)} notes; ` +
                  `these tracks hold ${grouped(notes)}, shown as ASCII tab.`);
}

// The command's notes and the tab's closing lines, in plain words.
const AUTO = /^(Track \d+: )?--transpose auto: \+?(-?\d+) semitones \((\d+) of (\d+) notes on the neck\)/;

function plainWords(line) {
  const auto = AUTO.exec(line);
  if (auto) {
    const shift = Number(auto[2]);
    return (auto[1] || '') + (shift === 0 ? 'Automatic octave: no shift needed' :
            `Automatic octave: moved ${shift > 0 ? 'up' : 'down'} ${Math.abs(shift) / 12} octave(s)`) +
           `; ${auto[3]} of ${auto[4]} notes fit the neck.`;
  }
  return line;
}

function showMessages(messages, tab) {
  const list = $('messages');
  list.replaceChildren();
  const lines = messages.map((m) => [plainWords(m), AUTO.test(m) ? 'note' : 'warn']);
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
  const answer = format === 'gp' ? score.guitarPro() : await ask(conversion(format)).done;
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

// ---- The score view and player ------------------------------------------
// alphaTab draws korvala's MusicXML for the same options as the tab (so the
// notes drawn are the downloads' notes) and plays it through its SoundFont.
// Everything comes from alphatab/, served with the page; the script loads
// only once the first tab is on screen.

const ALPHATAB = 'alphatab/';
const SCORE_MOST_NOTES = 15000;
const STAVES = { both: [true, true], tab: [false, true], notation: [true, false] };

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// The score worker reads korvala's MusicXML into alphaTab's model, one
// file at a time; its answers come in the order asked.
let scoreWorker = null;
const reads = new Map();  // read number -> resolve
let nextRead = 1;

function scoreReader() {
  if (!scoreWorker) {
    scoreWorker = new Worker('score-worker.js');
    scoreWorker.addEventListener('message', (event) => {
      const resolve = reads.get(event.data.read);
      if (!resolve) return;
      reads.delete(event.data.read);
      resolve(event.data);
    });
    scoreWorker.addEventListener('error', (event) => {
      for (const resolve of reads.values()) resolve({ ok: false, error: event.message || 'the score reader stopped' });
      reads.clear();
    });
  }
  return scoreWorker;
}

function readScore(bytes) {
  const read = nextRead++;
  return new Promise((resolve) => {
    reads.set(read, resolve);
    scoreReader().postMessage({ cmd: 'page.readScore', read, bytes }, [bytes.buffer]);
  });
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const el = document.createElement('script');
    el.src = src;
    el.onload = resolve;
    el.onerror = () => reject(new Error(src + ' could not be loaded'));
    document.head.append(el);
  });
}

// The page's colours for the score, read from the style sheet's variables.
function scoreColours() {
  const css = getComputedStyle(document.documentElement);
  const v = (name) => css.getPropertyValue(name).trim();
  return { mainGlyphColor: v('--ink'), secondaryGlyphColor: v('--muted'), staffLineColor: v('--staff'),
           barSeparatorColor: v('--ink'), barNumberColor: v('--accent'), scoreInfoColor: v('--ink') };
}

const score = {
  api: null,
  loading: null,   // the promise of the api
  key: '',         // the command lines of the score shown or on its way
  ready: false,    // the score for key is drawn
  bar: 0,          // the bar the cursor is in (from 0)
  chords: null,    // each track's chord names by column, when asked for
  drawing: null,   // resolves when the score last loaded is drawn
  everySystem: () => null,  // resolves when every system of the drawing is in the page
  drawn: () => {},

  clear() {
    this.key = '';
    this.ready = false;
    $('score').dataset.state = 'none';
    this.api?.pause();
    // The drawing stays in view until the next tab takes its place, in the
    // same frame: hidden now, its going would be laid out ahead of that tab.
    updateControls(false);
  },

  skip(why) {
    this.clear();
    $('score').dataset.state = 'skipped';
    const item = document.createElement('li');
    item.className = 'note';
    item.textContent = why;
    $('messages').append(item);
  },

  async show(message, chordsMessage) {
    const key = JSON.stringify([message.runs, chordsMessage?.runs]);
    if (key === this.key) return;
    this.key = key;
    this.ready = false;
    $('score').dataset.state = 'loading';
    updateControls();
    // alphaTab starts while korvala writes the score and a worker reads it.
    const starting = this.start();
    starting.catch(() => {});
    const answer = await ask(message).done;
    // korvala's chord names come with its JSON (MusicXML has none of them).
    const chords = chordsMessage ? await ask(chordsMessage).done : null;
    if (key !== this.key) return;  // the options changed meanwhile
    this.chords = chords?.ok ? chordNames(chords.bytes) : null;
    if (!answer.ok) {
      $('score').dataset.state = 'failed';
      showProblem('The score could not be made: ' + answer.error);
      return;
    }
    const read = await readScore(answer.bytes);
    let api;
    try {
      api = await starting;
    } catch (err) {
      $('score').dataset.state = 'failed';
      showProblem('The score view could not start: ' + err.message);
      return;
    }
    if (key !== this.key) return;
    if (!read.ok) {
      $('score').dataset.state = 'failed';
      showProblem('The score view: ' + read.error);
      return;
    }
    // A score loaded while the last is still being drawn would meet that
    // one's results: one at a time.
    await this.drawing;
    if (key !== this.key) return;
    this.drawing = new Promise((resolve) => {
      this.drawn = resolve;
      setTimeout(resolve, 30000);  // a drawing that never reports
    });
    // The score rebuilt, then handed to the renderer and the player: two
    // tasks, each short enough to leave the page answering.
    const s = window.alphaTab.model.JsonConverter.jsonToScore(read.json, api.settings);
    await nextTask();
    if (key !== this.key) {
      this.drawn();
      return;
    }
    api.pause();
    api.renderScore(s, [...Array(message.runs.length > 1 ? message.runs.length : state.chosen.size).keys()]);
  },

  start() {
    scoreReader();
    // The script's evaluation and the player's start are tasks of their own.
    this.loading ??= loadScript(ALPHATAB + 'alphaTab.min.js').then(nextTask).then(() => {
      const at = window.alphaTab;
      const api = new at.AlphaTabApi($('score'), {
        core: {
          smuflFontSources: new Map([[at.FontFileFormat.Woff2, ALPHATAB + 'font/Bravura.woff2']]),
        },
        display: { layoutMode: at.LayoutMode.Page, resources: scoreColours() },
        player: {
          playerMode: at.PlayerMode.Disabled,  // started below, in a task of its own
          soundFont: ALPHATAB + 'soundfont/sonivox.sf3',
          enableCursor: true, enableUserInteraction: true, scrollOffsetY: -120,
          scrollMode: at.ScrollMode.Off,  // the page is left where it is until played
        },
      });
      this.api = api;
      // alphaTab 1.8.4 makes the player's MIDI twice for each score it is
      // given, in the task that hands the score to the renderer: once, in a
      // task of its own, is enough.
      const makeMidi = api.loadMidiForScore.bind(api);
      let midiAsked = false;
      api.loadMidiForScore = () => {
        if (midiAsked) return;
        midiAsked = true;
        setTimeout(() => {
          midiAsked = false;
          makeMidi();
        }, 0);
      };
      wireScore(api);
      this.everySystem = drawEverySystem(api);
      return api;
    }).then(async (api) => {
      // The player's start opens the audio output, which the first time in
      // a page holds its thread for tens of milliseconds.
      await nextTask();
      api.settings.player.playerMode = window.alphaTab.PlayerMode.EnabledSynthesizer;
      api.updateSettings();
      return api;
    });
    return this.loading;
  },

  guitarPro() {
    if (!this.ready) return { ok: false, error: 'The score is not drawn yet: try again in a moment.' };
    const bytes = new window.alphaTab.exporter.Gp7Exporter().export(this.api.score, this.api.settings);
    return { ok: true, bytes };
  },

  // The ticks of a bar (from 0), repeats as the player plays them.
  barTicks(index) {
    const bars = this.api.score.masterBars;
    const bar = bars[Math.min(Math.max(index, 0), bars.length - 1)];
    const lookup = this.api.tickCache.getMasterBar(bar);
    return { start: lookup.start, end: lookup.end };
  },

  moveBar(step) {
    if (!this.ready || !this.api.tickCache) return;
    const target = Math.min(Math.max(this.bar + step, 0), this.api.score.masterBars.length - 1);
    this.api.tickPosition = this.barTicks(target).start;
    setBar(target);
  },
};

function setBar(index) {
  score.bar = index;
  const total = score.api.score.masterBars.length;
  $('position').textContent = `Bar ${index + 1} of ${total}`;
  $('score').dataset.bar = String(index);
}

// Each track's chord names, in the order of its columns with a placed note.
function chordNames(bytes) {
  const doc = JSON.parse(new TextDecoder().decode(bytes));
  return doc.tracks.map((t) => t.columns.filter((c) => c.notes.some((n) => n.string != null)).map((c) => c.chord ?? null));
}

// The names on the beats that begin korvala's columns, one beat a column in
// time order, as the MusicXML holds them.
function applyChords(s, names) {
  const Chord = window.alphaTab.model.Chord;
  s.tracks.forEach((track, i) => {
    const wanted = names[i] || [];
    const staff = track.staves[0];
    let k = 0;
    for (const bar of staff.bars) {
      const beats = bar.voices.flatMap((v) => v.beats).sort((a, b) => a.absolutePlaybackStart - b.absolutePlaybackStart);
      for (const beat of beats) {
        if (beat.isRest || beat.notes.every((n) => n.isTieDestination)) continue;
        const name = wanted[k++];
        if (!name) continue;
        if (!staff.hasChord(name)) {
          const chord = new Chord();
          chord.name = name;
          chord.showDiagram = false;
          chord.showFingering = false;
          staff.addChord(name, chord);
        }
        beat.chordId = name;
      }
    }
  });
}

function applyStaves(s) {
  const [notation, tab] = STAVES[$('staves').value];
  for (const track of s.tracks) {
    for (const staff of track.staves) {
      staff.showStandardNotation = notation;
      staff.showTablature = tab;
    }
  }
}

function wireScore(api) {
  api.scoreLoaded.on((s) => {
    applyStaves(s);
    if (score.chords) applyChords(s, score.chords);
    fillMixer(s);
    const bars = s.masterBars.length;
    for (const id of ['loop-from', 'loop-to']) $(id).max = String(bars);
    $('loop-to').value = String(Math.min(Math.max(intValue('loop-to'), 1), bars));
    score.bar = 0;
  });
  api.renderStarted.on(() => { $('score').dataset.state = 'drawing'; });
  // The bounds of the notes come last, after the drawing.
  api.postRenderFinished.on(() => score.drawn());
  api.renderFinished.on(() => {
    if (!score.key) return;
    score.ready = true;
    $('score').dataset.state = 'drawn';
    setBar(score.bar);
    applyPlayer();
    updateControls();
  });
  // Settings the player takes once it is there; changing them loads nothing.
  api.playerReady.on(() => {
    applyPlayer();
    updateControls();
  });
  api.playerStateChanged.on((e) => {
    const playing = e.state === 1;
    $('play').textContent = playing ? 'Pause' : 'Play';
    $('player').dataset.state = playing ? 'playing' : 'paused';
    // The cursor is followed while it plays, never while the user reads.
    api.settings.player.scrollMode = playing ? window.alphaTab.ScrollMode.OffScreen : window.alphaTab.ScrollMode.Off;
    api.updateSettings();
  });
  api.playedBeatChanged.on((beat) => setBar(beat.voice.bar.index));
  // A click on a note puts the player there (alphaTab's own), and the bar shown.
  api.beatMouseDown.on((beat) => setBar(beat.voice.bar.index));
  api.error.on((err) => {
    score.drawn();
    showProblem('The score view: ' + (err.message || String(err)));
  });
}

// Tempo, count-in, metronome and the loop, as the controls say.
function applyPlayer() {
  const api = score.api;
  if (!api) return;
  api.playbackSpeed = intValue('tempo') / 100;
  $('tempo-value').textContent = intValue('tempo') + '%';
  api.countInVolume = $('count-in').checked ? 1 : 0;
  api.metronomeVolume = $('metronome').checked ? 1 : 0;
  if ($('loop').checked && score.ready) {
    const from = intValue('loop-from') - 1;
    const to = Math.max(intValue('loop-to') - 1, from);
    api.playbackRange = { startTick: score.barTicks(from).start, endTick: score.barTicks(to).end };
    api.isLooping = true;
    if (score.bar < from || score.bar > to) api.tickPosition = score.barTicks(from).start;
  } else {
    api.playbackRange = null;
    api.isLooping = false;
  }
}

// Solo and mute for each track of the score.
function fillMixer(s) {
  const list = $('mixer');
  list.replaceChildren();
  for (const track of s.tracks) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.textContent = track.name || 'Track ' + (track.index + 1);
    item.append(name);
    for (const [label, change] of [['Solo', 'changeTrackSolo'], ['Mute', 'changeTrackMute']]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.className = label.toLowerCase();
      button.setAttribute('aria-pressed', 'false');
      button.setAttribute('aria-label', label + ' ' + name.textContent);
      button.addEventListener('click', () => {
        const on = button.getAttribute('aria-pressed') !== 'true';
        button.setAttribute('aria-pressed', String(on));
        // The model too, so the Guitar Pro file keeps the mix heard.
        track.playbackInfo[label === 'Solo' ? 'isSolo' : 'isMute'] = on;
        score.api[change]([track], on);
      });
      item.append(button);
    }
    list.append(item);
  }
}

// Which pane shows: the score once it is drawn, the ASCII tab until then or
// when chosen.
function showView() {
  const scoreShown = state.view === 'score' && score.ready;
  $('score-pane').classList.toggle('offstage', !scoreShown);
  // Never out of the layout: alphaTab waits for a hidden container to come
  // back and draws again then, over the score loaded meanwhile.
  $('score-pane').hidden = false;
  $('tab').hidden = scoreShown;
  $('view-score').setAttribute('aria-selected', String(state.view === 'score'));
  $('view-ascii').setAttribute('aria-selected', String(state.view === 'ascii'));
  document.body.dataset.view = scoreShown ? 'score' : 'ascii';
}

function updateControls(view = true) {
  // The SoundFont and the score's MIDI both in the synthesizer: a play asked
  // for before is dropped by it.
  const playable = score.ready && Boolean(score.api?.isReadyForPlayback);
  $('play').disabled = !playable;
  $('stop').disabled = !playable;
  document.querySelector('.downloads button[data-format=gp]').disabled = !score.ready;
  if (view) showView();
}

// Printing prints the page, and alphaTab puts in the page only the systems
// in view. Once a drawing is done, the others are drawn too, a few at a time
// while the page is idle; the style sheet leaves them out of the work of a
// screen until they come into view, and the print takes them all.
const SYSTEMS_AT_ONCE = 4;

function drawEverySystem(api) {
  const laidOut = [];
  const drawn = new Set();
  const asked = new Set();
  let whole = null;  // resolves once every system is drawn
  let done = () => {};
  const more = () => {
    const next = laidOut.filter((id) => !drawn.has(id) && !asked.has(id)).slice(0, SYSTEMS_AT_ONCE);
    if (next.length === 0) return;
    for (const id of next) {
      asked.add(id);
      api.renderer.renderResult(id);
    }
    requestIdleCallback(more, { timeout: 1000 });
  };
  const check = () => {
    if (laidOut.length && laidOut.every((id) => drawn.has(id))) done();
  };
  api.renderer.preRender.on(() => {
    laidOut.length = 0;
    drawn.clear();
    asked.clear();
    whole = new Promise((resolve) => { done = resolve; });
  });
  api.renderer.partialLayoutFinished.on((e) => laidOut.push(e.id));
  api.renderer.partialRenderFinished.on((e) => {
    drawn.add(e.id);
    check();
  });
  api.postRenderFinished.on(() => {
    check();
    requestIdleCallback(more, { timeout: 1000 });
  });
  return () => whole;
}

// alphaTab takes a system out of the page once it leaves the view, and keeps
// it (1.8.4: resultState 3, renderedResult) to put back as it comes again:
// the print puts them all back.
function systemsForPrint() {
  for (const box of document.querySelectorAll('#score .at-surface > div')) {
    if (box.resultState !== 3 || !box.renderedResult) continue;
    box.replaceChildren(...box.renderedResult);
    box.resultState = 2;
  }
}

// The print button waits for the last systems; Ctrl+P takes what is drawn.
async function printScore() {
  if (document.body.dataset.view === 'score' && score.ready) {
    setBusy('Drawing the whole score for the print');
    await score.everySystem();
    setIdle('Converted ' + state.song.file + '.');
  }
  window.print();
}

function setTheme(theme) {
  if (theme === 'system') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = theme;
  $('theme').textContent = 'Colours: ' + theme;
  try { localStorage.setItem('theme', theme); } catch { /* private browsing */ }
  if (score.api) {
    score.api.settings.fillFromJson({ display: { resources: scoreColours() } });
    score.api.updateSettings();
    if (score.ready) score.api.render();
  }
}

// Space plays and pauses, the arrows move a bar, wherever the focus is but
// in a control that takes those keys itself.
function onKey(e) {
  if (e.ctrlKey || e.metaKey || e.altKey || !score.ready) return;
  if (e.target.closest('input, select, textarea, button, pre, [contenteditable]')) return;
  if (e.key === ' ') {
    if (!$('play').disabled) score.api.playPause();
  } else if (e.key === 'ArrowRight') {
    score.moveBar(1);
  } else if (e.key === 'ArrowLeft') {
    score.moveBar(-1);
  } else {
    return;
  }
  e.preventDefault();
}

// ---- Wiring ---------------------------------------------------------------

let instruments = [];
let byCount = {};  // a custom tuning's count of notes: the instrument it names

// The tunings of the instrument chosen (the guitar's for each track's own),
// then custom notes, starting from the standard tuning's.
function fillTunings(tunings) {
  const select = $('tuning');
  select.replaceChildren();
  for (const t of tunings) select.add(new Option(t.name + ' (' + t.notes + ')', t.name));
  select.add(new Option('custom…', 'custom'));
  $('custom-tuning').hidden = true;
  $('custom-notes').value = tunings[0].notes;
  showCustomInstrument();
}

// The instrument whose span and frets the settings show: the one every
// track's tab is for, else the guitar's.
function settingsInstrument() {
  const chosen = $('instrument').value;
  if (chosen !== 'auto') return chosen;
  return ($('tuning').value === 'custom' && byCount[customNotes().length]) || 'guitar';
}

// The instrument's own span and frets, where the user has not set them; a
// value that differs from them goes on the command line.
function useDefaultsOf(name) {
  const instrument = instruments.find((i) => i.name === name);
  if (!instrument) return;
  for (const [id, value] of [['max-span', instrument.max_span], ['max-fret', instrument.max_fret]]) {
    const input = $(id);
    input.defaultValue = String(value);
    if (!input.dataset.set) input.value = String(value);
  }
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
    if (chosen) fillTunings(chosen.tunings);
    useDefaultsOf(settingsInstrument());
    showTabColumn();
    convert();
  });
  for (const id of ['max-span', 'max-fret'])
    $(id).addEventListener('change', () => { $(id).dataset.set = 'yes'; });
  $('tuning').addEventListener('change', () => {
    $('custom-tuning').hidden = $('tuning').value !== 'custom';
    useDefaultsOf(settingsInstrument());
    showTabColumn();
    convert();
  });
  $('custom-notes').addEventListener('input', showCustomInstrument);
  $('custom-notes').addEventListener('change', () => {
    useDefaultsOf(settingsInstrument());
    showTabColumn();
  });
  // Hand span and highest fret belong to the playable placement.
  for (const radio of document.querySelectorAll('input[name=fingering]')) {
    radio.addEventListener('change', () => {
      const classic = $('fing-classic').checked;
      $('max-span').disabled = classic;
      $('max-fret').disabled = classic;
    });
  }
  $('merge').addEventListener('change', () => {
    $('merge-within').hidden = $('merge').value !== 'within';
    convert();
  });
  $('auto-octave').addEventListener('change', () => {
    $('transpose').disabled = $('auto-octave').checked;
    convert();
  });
  for (const el of document.querySelectorAll('.controls input:not([type=checkbox][id^=track-])')) {
    if (el.id === 'file' || el.id === 'auto-octave') continue;
    el.addEventListener('change', convert);
  }
  for (const button of document.querySelectorAll('.downloads button[data-format]'))
    button.addEventListener('click', () => download(button.dataset.format));
  $('print').addEventListener('click', printScore);
  window.addEventListener('beforeprint', systemsForPrint);

  for (const [id, view] of [['view-score', 'score'], ['view-ascii', 'ascii']]) {
    $(id).addEventListener('click', () => {
      state.view = view;
      showView();
    });
  }
  $('staves').addEventListener('change', () => {
    if (!score.ready) return;
    applyStaves(score.api.score);
    score.api.render();
  });
  $('play').addEventListener('click', () => score.api.playPause());
  $('stop').addEventListener('click', () => score.api.stop());
  $('tempo').addEventListener('input', applyPlayer);
  for (const id of ['loop', 'loop-from', 'loop-to', 'count-in', 'metronome'])
    $(id).addEventListener('change', applyPlayer);
  document.addEventListener('keydown', onKey);

  const drawer = (open) => {
    document.body.classList.toggle('drawer-shown', open);
    $('drawer-open').setAttribute('aria-expanded', String(open));
    // Once the drawer is shown: a hidden element takes no focus.
    requestAnimationFrame(() => (open ? $('drawer-close') : $('drawer-open')).focus());
  };
  $('drawer-open').addEventListener('click', () => drawer(true));
  $('drawer-close').addEventListener('click', () => drawer(false));
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && document.body.classList.contains('drawer-shown')) drawer(false);
  });

  const themes = ['system', 'dark', 'light'];
  $('theme').addEventListener('click', () => {
    const now = document.documentElement.dataset.theme || 'system';
    setTheme(themes[(themes.indexOf(now) + 1) % themes.length]);
  });
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    if (!document.documentElement.dataset.theme) setTheme('system');
  });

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
  let theme = 'system';
  try { theme = localStorage.getItem('theme') || 'system'; } catch { /* private browsing */ }
  setTheme(theme);
  wire();
  if ('serviceWorker' in navigator && location.protocol !== 'file:')
    navigator.serviceWorker.register('sw.js').catch(() => {});
  try {
    await workerReady;
    const info = await ask({ type: 'info' }).done;
    byCount = info.by_count;
    fillInstruments(info.instruments);
    fillTunings(info.tunings);
    setIdle('Ready. Drop a MIDI file or choose one.', 'idle');
  } catch (err) {
    setIdle('The converter could not start: ' + err.message, 'error');
  }
}

start();
