// One file from korvala's outputs for single tracks of one song, laid out as
// korvala lays out one run over all of them. The page converts each track on
// its own when the octave is chosen per track (korvala's automatic octave is
// one shift for every track it converts), and joins the results here.
'use strict';

// Between two markers of a document written by korvala, or a clear failure.
function between(text, open, close, what) {
  const start = text.indexOf(open);
  const end = text.lastIndexOf(close);
  if (start < 0 || end < start + open.length) throw new Error('not a korvala ' + what + ' document');
  return [start + open.length, end];
}

// What korvala writes once for the song, on the first part only: the tempo
// marks and the song's markers (words, but not a part's own note of the
// quiet measures it leaves out).
const TEMPO = /      <direction placement="above">\n        <direction-type>\n          <metronome>[\s\S]*?<\/direction>\n/g;
const MARKER = new RegExp('      <direction placement="above">\\n        <direction-type>\\n' +
                          '          <words>(?![^<]* quiet measures left out<)[^<]*</words>\\n        </direction-type>\\n' +
                          '(?:        <offset>-?\\d+</offset>\\n)?(?:        <staff>\\d+</staff>\\n)?      </direction>\\n', 'g');

const JOINS = {
  // Tracks one after another, a blank line between.
  ascii: (texts) => texts.join('\n'),
  // Every document's tracks in one "tracks" list, under the first one's
  // head. The head is the song's and the command's: a track of another
  // instrument than the command's carries its own tuning in its body, so
  // one song's documents differ in their tracks alone.
  json(texts) {
    const open = '\n  "tracks": [\n', close = '\n  ]\n}';
    const [start] = between(texts[0], open, close, 'JSON');
    const head = texts[0].slice(0, start);
    const bodies = texts.map((t) => {
      const [a, b] = between(t, open, close, 'JSON');
      if (t.slice(0, a) !== head) throw new Error('JSON documents of different songs or options');
      return t.slice(a, b);
    });
    return head + bodies.filter((b) => b.length).join(',\n') + close + '\n';
  },
  // The parts side by side, numbered on from the first document's.
  musicxml(texts) {
    const list = '  <part-list>\n', listEnd = '  </part-list>\n', end = '</score-partwise>';
    let parts = 0;
    const entries = [], bodies = [];
    for (const text of texts) {
      const [a, b] = between(text, list, listEnd, 'MusicXML');
      const [c, d] = between(text, listEnd, end, 'MusicXML');
      const offset = parts;
      const renumber = (s) => s.replace(/id="P(\d+)/g, (m, n) => {
        parts = Math.max(parts, offset + Number(n));
        return 'id="P' + (offset + Number(n));
      });
      entries.push(renumber(text.slice(a, b)));
      const body = text.slice(c, d);
      bodies.push(renumber(offset === 0 ? body : body.replace(TEMPO, '').replace(MARKER, '')));
    }
    const head = texts[0].slice(0, texts[0].indexOf(list) + list.length);
    return head + entries.join('') + listEnd + bodies.join('') + end + '\n';
  },
};

function joinOutputs(format, texts) {
  if (texts.length === 1) return texts[0];
  const join = JOINS[format];
  if (!join) throw new Error('no join for ' + format);
  return join(texts);
}

self.joinOutputs = joinOutputs;
