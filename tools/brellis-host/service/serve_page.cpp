/*
 * Hands out three string literals that a browser turns into one self-updating page: the document
 * names the other two by path, and the script fills the elements the document leaves empty, using
 * class names the style sheet colours. The three are bound by those ids and classes alone, so a
 * name changed in one must change in the others. In the script, refresh asks for the current
 * readings and passes them to renderTable, then append or a full fetch brings the shared history
 * up to date for renderChart, and markAge judges whether what is shown is still current.
 */
#include "tools/brellis-host/service/serve_page.h"

namespace tools {

// The readings table is filled and the charts drawn by the script, from /api/sensors once
// per sample and /api/history when it starts or has missed a sample.
std::string_view LivePageHtml() {
  // The text starts right after the opening parenthesis, so the doctype is the first thing sent.
  // The script looks up board, status, readings and charts by id, and renderTable appends cells in
  // the order name, value, low, high, state, so the header cells must keep that order. The low and
  // high headers carry the same classes as their cells, which lets the style sheet hide both
  // together on a narrow screen; without them the remaining headers would stand over the wrong
  // columns. The deferred script runs once the body is parsed, so its lookups find their elements.
  return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Board sensors</title>
<link rel="stylesheet" href="/live.css">
<script src="/live.js" defer></script>
</head>
<body>
<header>
<h1>Board sensors <span id="board"></span></h1>
<p id="status" class="status">waiting for the first sample</p>
</header>
<main>
<table id="readings">
<thead><tr><th>Sensor</th><th>Reading</th><th class="low">Low</th><th class="high">High</th><th>State</th></tr></thead>
<tbody></tbody>
</table>
<section id="charts"></section>
</main>
</body>
</html>
)html";
}

// refresh sets its next timer only after its requests have ended, so two polls never overlap, and
// it does so after a failure too, which keeps the page trying. markAge also runs on its own 250 ms
// timer, since a sample has to age while a request hangs: with one sample a second, one that was
// 0.4 s old on arrival turns stale once 2.6 s more have passed. append accepts just the next
// sequence number: after 41, 42 is added, while 44, or 1 from a restarted service, makes refresh
// fetch the whole history again.
std::string_view LivePageScript() {
  // append stores quantities by position, so the readings must come in the order of
  // history.sensors, or a line would carry another sensor's name. A failed read is kept as null
  // and leaves no point; the polyline joins its neighbours. renderChart sorts voltages by their
  // newest value: 1100 mV goes to the low chart, 12000 mV to the high one, and one without a
  // newest value to the low one, so none is drawn twice. A flat series at 1200 gets the range 1199
  // to 1201, which avoids a division by zero and puts the line at mid-height, y = 100.
  return R"js('use strict';
(function () {
  // The voltages are charted in two: the core and memory rails (around 1 V) would be flat
  // lines on the scale of the 12 V rail.
  const KINDS = [
    { unit: '\u00B0C', title: 'Temperatures', key: 'temperatures' },
    { unit: 'RPM', title: 'Fans', key: 'fans' },
    { unit: 'mV', title: 'Voltages up to 2.5 V', key: 'voltages-low', below: 2500 },
    { unit: 'mV', title: 'Voltages above 2.5 V', key: 'voltages-high', from: 2500 },
  ];
  // Without a new sample for this many intervals, or without an answer, the readings shown
  // are stale: as the service itself says in its metrics.
  const STALE_INTERVALS = 3;
  // The longest a request may take before the page counts it as unanswered.
  const FETCH_TIMEOUT_MS = 2000;
  // The names of the failed reads' results, as a person reads them.
  const RESULTS = { RESULT_NO_ANSWER: 'no answer', RESULT_NOT_SUPPORTED: 'not supported',
                    RESULT_FAILED: 'failed', RESULT_BUFFER_TOO_SMALL: 'buffer too small' };
  const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b'];
  const SVG = 'http://www.w3.org/2000/svg';
  const WIDTH = 640, HEIGHT = 200, PAD = 36;
  let history = null;
  let intervalMs = 1000;
  // The newest sample shown, how old the service said it was, and when (the page's clock).
  let shown = null, shownAge = 0, shownAt = 0, answered = true, lastError = '';

  function el(name, attrs, text) {
    const e = name.startsWith('svg:') ? document.createElementNS(SVG, name.slice(4))
                                      : document.createElement(name);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function quantityText(q, unit) {
    if (q === null || q === undefined) return '-';
    if (unit === '\u00B0C') return (q >= 0 ? '+' : '') + q.toFixed(1) + ' ' + unit;
    return q + ' ' + unit;
  }

  async function getJson(path) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), FETCH_TIMEOUT_MS);
    try {
      const response = await fetch(path, { cache: 'no-store', signal: abort.signal });
      if (!response.ok) throw new Error(path + ' answered ' + response.status);
      return await response.json();
    } catch (e) {
      throw e.name === 'AbortError' ? new Error('no answer within ' + FETCH_TIMEOUT_MS / 1000 + ' s') : e;
    } finally {
      clearTimeout(timer);
    }
  }

  function renderTable(doc) {
    const body = document.querySelector('#readings tbody');
    for (const r of doc.readings) {
      let row = body.querySelector('tr[data-id="' + r.id + '"]');
      if (!row) {
        row = el('tr', { 'data-id': r.id, class: 'reading' });
        for (const c of ['name', 'value', 'low', 'high', 'state']) row.appendChild(el('td', { class: c }));
        body.appendChild(row);
      }
      const ok = r.quantity !== undefined;
      row.querySelector('.name').textContent = r.name;
      row.querySelector('.value').textContent = ok ? quantityText(r.quantity, r.unit) : 'no reading';
      row.querySelector('.low').textContent = quantityText(r.lowLimitQuantity, r.unit);
      row.querySelector('.high').textContent = quantityText(r.highLimitQuantity, r.unit);
      row.dataset.state = !ok ? (RESULTS[r.resultName] || r.resultName || String(r.result)) : r.alarm ? 'ALARM' : 'ok';
      row.dataset.kind = !ok ? 'failed' : r.alarm ? 'alarm' : 'ok';
    }
    markAge();
  }

  // Ages the shown sample on the page's own clock and marks every row stale once it is too
  // old or the service stops answering: a frozen page must not look like a live one.
  function markAge() {
    const status = document.getElementById('status');
    const age = shown ? shownAge + (performance.now() - shownAt) / 1000 : 0;
    const stale = shown !== null && (!answered || shown.stale || age > STALE_INTERVALS * intervalMs / 1000);
    for (const row of document.querySelectorAll('#readings tr.reading')) {
      row.className = 'reading ' + (stale ? 'stale' : row.dataset.kind);
      row.querySelector('.state').textContent = stale ? 'stale' : row.dataset.state;
    }
    if (!shown) {
      status.className = answered ? 'status' : 'status stale';
      status.textContent = answered ? 'waiting for the first sample' : 'no answer from the service: ' + lastError;
      return;
    }
    const said = 'sample ' + shown.sequence + ', ' + age.toFixed(1) + ' s old';
    status.className = stale ? 'status stale' : 'status';
    status.textContent = !answered ? 'STALE: no answer from the service (' + lastError + '); ' + said
                       : stale ? 'STALE: no new sample; ' + said
                       : said + ', one every ' + intervalMs / 1000 + ' s';
  }

  function renderChart(kind, section) {
    let box = document.getElementById('chart-' + kind.key);
    if (!box) {
      box = el('figure', { id: 'chart-' + kind.key, class: 'chart' });
      box.appendChild(el('figcaption', {}, kind.title + ' (' + kind.unit + ')'));
      const svg = el('svg:svg', { viewBox: '0 0 ' + WIDTH + ' ' + HEIGHT, preserveAspectRatio: 'none' });
      box.appendChild(svg);
      box.appendChild(el('ul', { class: 'legend' }));
      section.appendChild(box);
    }
    const svg = box.querySelector('svg');
    const legend = box.querySelector('.legend');
    const columns = [];
    const samples = history.samples;
    const newest = samples.length ? samples[samples.length - 1].quantities : [];
    history.sensors.forEach((s, i) => {
      if (s.unit !== kind.unit) return;
      const q = newest[i];
      if (kind.below !== undefined && !(q === null || q === undefined || q < kind.below)) return;
      if (kind.from !== undefined && !(q !== null && q !== undefined && q >= kind.from)) return;
      columns.push(i);
    });
    let lo = Infinity, hi = -Infinity;
    for (const s of samples) for (const c of columns) {
      const q = s.quantities[c];
      if (q !== null) { lo = Math.min(lo, q); hi = Math.max(hi, q); }
    }
    const empty = lo === Infinity;
    if (hi - lo < 1e-9) { lo -= 1; hi += 1; }
    const t0 = samples.length ? samples[0].time : 0;
    const t1 = samples.length ? samples[samples.length - 1].time : 1;
    const span = Math.max(t1 - t0, 1e-3);
    const x = t => PAD + (t - t0) / span * (WIDTH - 2 * PAD);
    const y = q => HEIGHT - PAD / 2 - (q - lo) / (hi - lo) * (HEIGHT - PAD);
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    while (legend.firstChild) legend.removeChild(legend.firstChild);
    svg.appendChild(el('svg:rect', { x: PAD, y: PAD / 2, width: WIDTH - 2 * PAD, height: HEIGHT - PAD, class: 'frame' }));
    if (empty) {  // no axis is made up for readings there are none of
      svg.appendChild(el('svg:text', { x: WIDTH / 2, y: HEIGHT / 2, class: 'empty', 'text-anchor': 'middle' }, 'no readings yet'));
    } else {
      svg.appendChild(el('svg:text', { x: 2, y: PAD / 2 + 10, class: 'axis' }, String(+hi.toFixed(1))));
      svg.appendChild(el('svg:text', { x: 2, y: HEIGHT - PAD / 2, class: 'axis' }, String(+lo.toFixed(1))));
      svg.appendChild(el('svg:text', { x: PAD, y: HEIGHT - 2, class: 'axis' }, '-' + Math.round(span) + ' s'));
    }
    columns.forEach((c, n) => {
      const colour = COLOURS[n % COLOURS.length];
      const points = [];
      for (const s of samples) if (s.quantities[c] !== null) points.push(x(s.time).toFixed(1) + ',' + y(s.quantities[c]).toFixed(1));
      svg.appendChild(el('svg:polyline', { class: 'series', 'data-id': history.sensors[c].id, points: points.join(' '), stroke: colour }));
      const item = el('li', {}, history.sensors[c].name);
      item.style.borderColor = colour;
      legend.appendChild(item);
    });
  }

  function append(doc) {
    const s = doc.sample;
    const last = history.samples.length ? history.samples[history.samples.length - 1].sequence : 0;
    if (s.sequence === last) return true;
    if (s.sequence !== last + 1) return false;
    history.samples.push({ sequence: s.sequence, time: s.time,
                           quantities: doc.readings.map(r => r.quantity === undefined ? null : r.quantity) });
    const from = s.time - doc.historySeconds;
    while (history.samples.length && history.samples[0].time < from) history.samples.shift();
    return true;
  }

  async function refresh() {
    try {
      const doc = await getJson('/api/sensors');
      intervalMs = Math.max(200, doc.intervalSeconds * 1000);
      document.getElementById('board').textContent = '\u2014 ' + doc.board;
      answered = true;
      if (doc.sample && (!shown || doc.sample.sequence !== shown.sequence || doc.sample.stale !== shown.stale)) {
        shown = doc.sample;
        shownAge = doc.sample.ageSeconds;
        shownAt = performance.now();
      }
      renderTable(doc);
      if (doc.sample && (!history || !append(doc)))
        history = await getJson('/api/history?seconds=' + Math.ceil(doc.historySeconds));
      if (history) for (const kind of KINDS) renderChart(kind, document.getElementById('charts'));
    } catch (e) {
      answered = false;
      lastError = e.message;
    }
    markAge();
    setTimeout(refresh, intervalMs);
  }

  setInterval(markAge, 250);
  refresh();
})();
)js";
}

// markAge gives a row exactly one of the classes ok, alarm, failed or stale, so the row rules
// never compete: a stale alarm loses its red and is struck through like the rest. The figures are
// struck because they may no longer hold, while the name and state stay legible through a more
// specific rule. The status line gets its own stale class in the same pass.
std::string_view LivePageStyle() {
  // Rules of equal weight are settled by their order, so the narrow-screen block has to stay below
  // the general body and cell rules it overrides. The chart's 640 by 200 repeats the script's
  // WIDTH and HEIGHT; with preserveAspectRatio none, a narrower figure squeezes the drawing
  // sideways and keeps its height. The series needs fill none, since a polyline is otherwise
  // filled as a shape. Its stroke colour comes from the script, as does the border colour of the
  // legend entry that names it.
  return R"css(body { font-family: sans-serif; margin: 1em 2em; color: #222; }
h1 { font-size: 1.4em; margin-bottom: 0.2em; }
.status { color: #555; margin-top: 0; padding: 0.2em 0.4em; }
.status.stale { color: #fff; background: #b35900; font-weight: bold; }
table { border-collapse: collapse; margin-bottom: 1.5em; }
th, td { padding: 0.2em 0.8em; border-bottom: 1px solid #ddd; text-align: left; white-space: nowrap; }
td.value, td.low, td.high { text-align: right; font-variant-numeric: tabular-nums; }
tr.alarm td { background: #fdd; font-weight: bold; }
tr.failed td { background: #fff0d9; }
tr.failed td.state { color: #b00; font-weight: bold; }
tr.stale td { color: #999; text-decoration: line-through; }
tr.stale td.name, tr.stale td.state { text-decoration: none; }
tr.stale td.state { color: #b35900; font-weight: bold; }
#charts { display: flex; flex-wrap: wrap; gap: 1em; }
figure.chart { margin: 0; width: 640px; max-width: 100%; }
figure.chart svg { width: 100%; height: 200px; display: block; }
svg .empty { font-size: 14px; fill: #999; }
@media (max-width: 600px) {
  body { margin: 0.5em; }
  th, td { padding: 0.2em 0.3em; font-size: 0.9em; }
  th.low, th.high, td.low, td.high { display: none; }
}
figcaption { font-weight: bold; margin-bottom: 0.3em; }
svg .frame { fill: #fafafa; stroke: #ccc; }
svg .series { fill: none; stroke-width: 1.5; }
svg .axis { font-size: 10px; fill: #666; }
ul.legend { list-style: none; padding: 0; margin: 0.3em 0; display: flex; gap: 1em; font-size: 0.9em; }
ul.legend li { border-left: 1em solid; padding-left: 0.3em; }
)css";
}

}  // namespace tools
