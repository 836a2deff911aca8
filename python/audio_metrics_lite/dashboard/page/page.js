// The catalog dashboard: reads the embedded catalog, draws three charts with
// uPlot and a table that renders only the rows in view, so that a catalog of
// tens of thousands of files stays responsive.
"use strict";
(function () {
  const NONE = -300; // the library's value for "nothing measured"
  const ROW_HEIGHT = 32;
  const MAX_BINS = 60;
  const CHART_HEIGHT = 240;

  const data = JSON.parse(document.getElementById("catalog-data").textContent);
  const target = data.target;
  const files = data.files.map(decodeFile);

  // ---- Catalog data ---------------------------------------------------------

  // A file's report travels as a shape (the list of its flattened keys) and
  // the values in that order; most reports share one shape.
  const shapeIndex = data.shapes.map((shape) => {
    const position = new Map();
    shape.forEach((key, i) => position.set(data.keys[key], i));
    return position;
  });

  function decodeFile(f, index) {
    return {
      index: index,
      path: f.p,
      name: f.p.split(/[\\/]/).pop() || f.p,
      status: f.st,
      error: f.e,
      duration: f.d,
      size: f.z,
      analysedAt: f.a,
      verdict: f.t,
      shape: f.s,
      values: f.v,
    };
  }

  function reportValue(file, key) {
    if (file.shape === null || file.shape === undefined) return undefined;
    const i = shapeIndex[file.shape].get(key);
    return i === undefined ? undefined : file.values[i];
  }

  function measured(x) {
    return typeof x === "number" && isFinite(x) && x > NONE ? x : null;
  }

  function nestedReport(file) {
    const report = {};
    if (file.shape === null || file.shape === undefined) return null;
    data.shapes[file.shape].forEach((key, i) => {
      const path = data.keys[key].split(".");
      let node = report;
      for (let j = 0; j < path.length - 1; j++) node = node[path[j]] || (node[path[j]] = {});
      node[path[path.length - 1]] = file.values[i];
    });
    return report;
  }

  // Paths are shown below the folder that holds every file.
  const root = (() => {
    if (files.length === 0) return "";
    let prefix = files[0].path;
    for (const f of files) while (!f.path.startsWith(prefix)) prefix = prefix.slice(0, -1);
    return prefix.slice(0, Math.max(prefix.lastIndexOf("/"), prefix.lastIndexOf("\\")) + 1);
  })();

  for (const f of files) {
    f.shown = f.path.slice(root.length);
    f.loudness = measured(reportValue(f, "loudness.integrated_loudness"));
    f.lra = measured(reportValue(f, "loudness.loudness_range"));
    const truePeak = measured(reportValue(f, "loudness.true_peak"));
    f.peakIsTrue = truePeak !== null;
    f.peak = f.peakIsTrue ? truePeak : measured(reportValue(f, "rms_stats.peak"));
    const worst = reportValue(f, "anomaly_info.score.worst_score");
    f.worstScore = typeof worst === "number" ? worst : null;
    f.worstType = reportValue(f, "anomaly_info.score.worst_type") || "";
    f.tags = reportValue(f, "anomaly_info.tag") || [];
    f.result = f.status !== "ok" ? "error" : f.verdict ? (f.verdict.pass ? "pass" : "fail") : null;
  }

  // ---- Formatting ----------------------------------------------------------

  function fixed(x, digits) {
    if (x === null || x === undefined) return "";
    const text = x.toFixed(digits);
    return Number(text) === 0 ? text.replace("-", "") : text.replace("-", "−");
  }

  function formatNumber(x) {
    if (typeof x !== "number") return String(x);
    if (x === 0 || Number.isInteger(x)) return String(x).replace("-", "−");
    const a = Math.abs(x);
    if (a >= 1000) return fixed(x, 0);
    if (a >= 10) return fixed(x, 2);
    if (a >= 0.01) return fixed(x, 3);
    return x.toExponential(2).replace("-", "−");
  }

  function formatDuration(seconds) {
    if (seconds === null || seconds === undefined) return "";
    const s = Math.round(seconds);
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
    const two = (n) => String(n).padStart(2, "0");
    return h > 0 ? `${h}:${two(m)}:${two(r)}` : `${m}:${two(r)}`;
  }

  function formatSize(bytes) {
    const units = ["B", "KB", "MB", "GB", "TB"];
    let v = bytes, u = 0;
    while (v >= 1000 && u < units.length - 1) { v /= 1000; u++; }
    return `${u === 0 ? v : v.toFixed(1)} ${units[u]}`;
  }

  function el(tag, attrs, children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === "text") node.textContent = v;
      else if (k === "class") node.className = v;
      else node.setAttribute(k, v);
    }
    for (const c of children || []) node.append(c);
    return node;
  }

  function cssVar(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // ---- Header --------------------------------------------------------------

  function targetText(t) {
    if (!t) return "No delivery target set.";
    const tol = t.tolerance;
    return `Target ${t.name}: ${fixed(t.integrated_loudness, 1)} ±${tol} LUFS, true peak at most ${fixed(t.max_true_peak, 1)} dBTP.`;
  }

  function renderHeader() {
    document.getElementById("target-line").textContent = targetText(target) + (root ? ` Files under ${root}` : "");
    const ok = files.filter((f) => f.status === "ok").length;
    const seconds = files.reduce((sum, f) => sum + (f.duration || 0), 0);
    const counts = [
      ["files", "Files", files.length, ""],
      ["audio", "Audio", seconds >= 3600 ? `${(seconds / 3600).toFixed(1)} h` : `${(seconds / 60).toFixed(1)} min`, ""],
      ["ok", "Analysed", ok, ""],
      ["failed", "Failed", files.length - ok, files.length - ok ? "bad" : ""],
    ];
    if (target) {
      const pass = files.filter((f) => f.result === "pass").length;
      const fail = files.filter((f) => f.result === "fail").length;
      counts.push(["pass", "Pass", pass, "good"], ["fail", "Miss the target", fail, fail ? "bad" : ""]);
    }
    const dl = document.getElementById("counts");
    for (const [id, label, value, cls] of counts) {
      dl.append(el("div", { class: cls, "data-count": id }, [el("dt", { text: label }), el("dd", { text: String(value) })]));
    }
  }

  // ---- Charts --------------------------------------------------------------

  const charts = {};

  function chartWidth(container) {
    return Math.max(200, container.clientWidth);
  }

  function axisStyle() {
    const fg = cssVar("--muted"), grid = cssVar("--line");
    return { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
  }

  function fillRect(u, x0, x1, y0, y1, color) {
    const left = Math.max(u.bbox.left, Math.min(x0, x1));
    const right = Math.min(u.bbox.left + u.bbox.width, Math.max(x0, x1));
    if (right <= left) return;
    u.ctx.save();
    u.ctx.fillStyle = color;
    u.ctx.fillRect(left, Math.min(y0, y1), right - left, Math.abs(y1 - y0));
    u.ctx.restore();
  }

  function strokeLine(u, x0, y0, x1, y1, color) {
    u.ctx.save();
    u.ctx.strokeStyle = color;
    u.ctx.lineWidth = 1.5 * devicePixelRatio;
    u.ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
    u.ctx.beginPath();
    u.ctx.moveTo(x0, y0);
    u.ctx.lineTo(x1, y1);
    u.ctx.stroke();
    u.ctx.restore();
  }

  // The target's loudness band and limits, drawn under the data.
  function targetHook(drawPeakLimit) {
    return (u) => {
      if (!target) return;
      const top = u.bbox.top, bottom = u.bbox.top + u.bbox.height;
      const lo = u.valToPos(target.integrated_loudness - target.tolerance, "x", true);
      const hi = u.valToPos(target.integrated_loudness + target.tolerance, "x", true);
      fillRect(u, lo, hi, top, bottom, cssVar("--band"));
      const mid = u.valToPos(target.integrated_loudness, "x", true);
      strokeLine(u, mid, top, mid, bottom, cssVar("--good"));
      if (drawPeakLimit) {
        const y = u.valToPos(target.max_true_peak, "y", true);
        if (y >= top && y <= bottom) strokeLine(u, u.bbox.left, y, u.bbox.left + u.bbox.width, y, cssVar("--limit"));
      }
    };
  }

  function emptyChart(container, text) {
    container.replaceChildren(el("p", { class: "chart-empty", text: text }));
    container.dataset.marks = "0";
  }

  // Bins of whole LU (wider for very spread catalogs), aligned to the target.
  function loudnessBins(values) {
    let lo = Infinity, hi = -Infinity;
    for (const v of values) { lo = Math.min(lo, v); hi = Math.max(hi, v); }
    if (target) { lo = Math.min(lo, target.integrated_loudness - target.tolerance); hi = Math.max(hi, target.integrated_loudness + target.tolerance); }
    let width = 1;
    while ((hi - lo) / width > MAX_BINS) width *= 2;
    const origin = target ? target.integrated_loudness - width / 2 : 0;
    const first = Math.floor((lo - origin) / width);
    const count = Math.floor((hi - origin) / width) - first + 1;
    const starts = [], counts = new Array(count).fill(0);
    for (let i = 0; i < count; i++) starts.push(origin + (first + i) * width);
    for (const v of values) counts[Math.min(count - 1, Math.floor((v - origin) / width) - first)]++;
    return { starts, counts, width };
  }

  function drawLoudness(container) {
    const values = files.map((f) => f.loudness).filter((v) => v !== null);
    if (values.length === 0) return emptyChart(container, "No file has an integrated loudness.");
    const bins = loudnessBins(values);
    const axis = axisStyle();
    const opts = {
      width: chartWidth(container), height: CHART_HEIGHT,
      legend: { show: false }, cursor: { drag: { x: false, y: false }, points: { show: false } },
      scales: {
        x: { time: false, range: () => [bins.starts[0], bins.starts[bins.starts.length - 1] + bins.width] },
        y: { range: (u, min, max) => [0, Math.max(1, max * 1.1)] },
      },
      axes: [
        Object.assign({ label: "LUFS", size: 40, labelSize: 20 }, axis),
        Object.assign({ label: "files", size: 56, labelSize: 20 }, axis),
      ],
      series: [{}, {
        label: "files", fill: cssVar("--accent-soft"), stroke: cssVar("--accent"), width: 1,
        paths: uPlot.paths.bars({ align: 1, size: [0.92, Infinity] }), points: { show: false },
      }],
      hooks: { drawClear: [targetHook(false)] },
    };
    charts.loudness = new uPlot(opts, [bins.starts, bins.counts], container);
    container.dataset.marks = String(bins.counts.filter((c) => c > 0).length);
  }

  function peakAxisLabel(points) {
    const trues = points.filter((f) => f.peakIsTrue).length;
    if (trues === points.length) return ["True peak", "dBTP"];
    if (trues === 0) return ["Sample peak", "dBFS"];
    return ["True peak (sample peak where not measured)", "dB"];
  }

  function drawPeak(container) {
    const points = files.filter((f) => f.loudness !== null && f.peak !== null)
      .sort((a, b) => a.loudness - b.loudness);
    if (points.length === 0) return emptyChart(container, "No file has both a loudness and a peak.");
    const [kind, unit] = peakAxisLabel(points);
    document.getElementById("chart-peak-title").textContent = `Loudness against ${kind.toLowerCase()}`;
    const xs = points.map((f) => f.loudness), ys = points.map((f) => f.peak);
    const axis = axisStyle();
    // Many files: smaller solid points, so that single ones stay visible.
    const crowded = points.length > 2000;
    const pointFill = crowded ? cssVar("--accent") : cssVar("--accent-soft");
    const tip = document.getElementById("chart-peak-tip");
    let hovered = null;
    const opts = {
      width: chartWidth(container), height: CHART_HEIGHT,
      legend: { show: false },
      cursor: {
        drag: { x: false, y: false }, points: { size: 9, fill: cssVar("--fg") },
        // The point nearest the pointer in both directions, not only in x.
        dataIdx: (u, seriesIdx, closestIdx) => {
          if (u.cursor.left < 0) return closestIdx;
          let best = closestIdx, bestDist = Infinity;
          for (let i = 0; i < xs.length; i++) {
            const dx = u.valToPos(xs[i], "x") - u.cursor.left, dy = u.valToPos(ys[i], "y") - u.cursor.top;
            const d = dx * dx + dy * dy;
            if (d < bestDist) { bestDist = d; best = i; }
          }
          return best;
        },
      },
      scales: {
        x: { time: false, range: (u, min, max) => padRange(min, max, target && [target.integrated_loudness - target.tolerance, target.integrated_loudness + target.tolerance]) },
        y: { range: (u, min, max) => padRange(min, max, target && [target.max_true_peak]) },
      },
      axes: [
        Object.assign({ label: "Integrated loudness, LUFS", size: 40, labelSize: 20 }, axis),
        Object.assign({ label: `${kind}, ${unit}`, size: 48, labelSize: 20 }, axis),
      ],
      series: [{}, {
        label: kind, stroke: cssVar("--accent"), fill: cssVar("--accent-soft"), paths: () => null,
        points: { show: true, size: crowded ? 3 : 6, width: crowded ? 0 : 1, stroke: pointFill, fill: pointFill },
      }],
      hooks: {
        drawClear: [targetHook(true)],
        setCursor: [(u) => {
          const i = u.cursor.idx;
          hovered = i === null || i === undefined ? null : points[i];
          if (!hovered) { tip.hidden = true; return; }
          tip.textContent = `${hovered.name}: ${fixed(hovered.loudness, 1)} LUFS, ${fixed(hovered.peak, 1)} ${hovered.peakIsTrue ? "dBTP" : "dBFS"}`;
          tip.hidden = false;
          const box = container.getBoundingClientRect(), card = container.parentElement.getBoundingClientRect();
          const x = box.left - card.left + u.bbox.left / devicePixelRatio + u.valToPos(hovered.loudness, "x");
          const y = box.top - card.top + u.bbox.top / devicePixelRatio + u.valToPos(hovered.peak, "y");
          tip.style.left = `${Math.max(0, Math.min(x + 8, card.width - tip.offsetWidth - 4))}px`;
          tip.style.top = `${Math.max(0, y - 28)}px`;
        }],
      },
    };
    charts.peak = new uPlot(opts, [xs, ys], container);
    charts.peak.over.addEventListener("click", () => { if (hovered) openDetail(hovered); });
    charts.peak.over.addEventListener("mouseleave", () => { tip.hidden = true; });
    container.dataset.marks = String(points.length);
  }

  function padRange(min, max, extra) {
    const all = [min, max].concat(extra || []);
    const lo = Math.min(...all), hi = Math.max(...all);
    const pad = Math.max(1, (hi - lo) * 0.06);
    return [lo - pad, hi + pad];
  }

  function tagCounts() {
    const counts = new Map();
    for (const f of files) for (const t of f.tags) counts.set(t, (counts.get(t) || 0) + 1);
    return [...counts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
  }

  function drawTags(container) {
    const entries = tagCounts();
    if (entries.length === 0) return emptyChart(container, "No file carries a tag.");
    const names = entries.map((e) => e[0]);
    const axis = axisStyle();
    const opts = {
      width: chartWidth(container), height: CHART_HEIGHT, padding: [8, 88, 0, 0],
      legend: { show: false }, cursor: { drag: { x: false, y: false }, points: { show: false } },
      scales: {
        x: { time: false, range: () => [-0.5, names.length - 0.5] },
        y: { range: (u, min, max) => [0, Math.max(1, max * 1.1)] },
      },
      axes: [
        Object.assign({
          size: 84, rotate: names.length > 4 ? -40 : 0,
          splits: () => names.map((n, i) => i), values: (u, splits) => splits.map((i) => names[i] || ""),
        }, axis, { grid: { show: false } }),
        Object.assign({ label: "files", size: 56, labelSize: 20 }, axis),
      ],
      series: [{}, {
        label: "files", fill: cssVar("--accent-soft"), stroke: cssVar("--accent"), width: 1,
        paths: uPlot.paths.bars({ size: [0.7, 48] }), points: { show: false },
      }],
    };
    charts.tags = new uPlot(opts, [names.map((n, i) => i), entries.map((e) => e[1])], container);
    container.dataset.marks = String(names.length);
    charts.tagNames = names;
  }

  // Each chart by its key in `charts`; it is drawn into the element "chart-KEY".
  const chartDrawers = { loudness: drawLoudness, peak: drawPeak, tags: drawTags };

  function chartContainer(key) {
    return document.getElementById(`chart-${key}`);
  }

  function drawCharts() {
    for (const [key, draw] of Object.entries(chartDrawers)) {
      if (charts[key]) charts[key].destroy();
      const container = chartContainer(key);
      container.replaceChildren();
      draw(container);
    }
  }

  // ---- Table ---------------------------------------------------------------

  const columns = [
    { id: "name", label: "File", key: (f) => f.shown.toLowerCase(), cell: (f) => textCell(f.shown, f.path) },
    { id: "status", label: "Status", key: (f) => f.status, cell: (f) => textCell(f.status, f.error || "", f.status === "ok" ? "" : "error") },
    { id: "result", label: "Target", key: (f) => f.result, cell: (f) => textCell(f.result || "", "", f.result || "") },
    { id: "loudness", label: "LUFS", title: "Integrated loudness", key: (f) => f.loudness, cell: (f) => numCell(fixed(f.loudness, 1)), num: true },
    { id: "peak", label: "Peak", title: "True peak (dBTP), or sample peak (dBFS) where true peak was not measured", key: (f) => f.peak, cell: (f) => numCell(fixed(f.peak, 1)), num: true },
    { id: "lra", label: "LRA", title: "Loudness range (LU)", key: (f) => f.lra, cell: (f) => numCell(fixed(f.lra, 1)), num: true },
    { id: "duration", label: "Length", key: (f) => f.duration, cell: (f) => numCell(formatDuration(f.duration)), num: true },
    { id: "worst_score", label: "Worst", title: "Worst quality score (1 is the worst)", key: (f) => f.worstScore, cell: (f) => numCell(fixed(f.worstScore, 2)), num: true },
    { id: "worst_type", label: "Worst type", key: (f) => f.worstType, cell: (f) => textCell(f.worstType.replace(/,/g, ", ")) },
    { id: "tags", label: "Tags", key: (f) => f.tags.join(","), cell: (f) => tagsCell(f.tags) },
  ];

  function textCell(text, title, cls) {
    const node = el("span", { text: text });
    if (title) node.title = title;
    if (cls) node.className = cls;
    return node;
  }
  function numCell(text) { return el("span", { class: "num", text: text }); }
  function tagsCell(tags) { return el("span", {}, tags.map((t) => el("span", { class: "tag", text: t }))); }

  const view = { sort: "worst_score", descending: true, rows: files.slice() };

  function compareBy(column, descending) {
    // Files without the value always come last, whichever the direction.
    return (a, b) => {
      const x = column.key(a), y = column.key(b);
      const xMissing = x === null || x === undefined || x === "", yMissing = y === null || y === undefined || y === "";
      if (xMissing || yMissing) return xMissing === yMissing ? a.index - b.index : xMissing ? 1 : -1;
      const c = x < y ? -1 : x > y ? 1 : 0;
      return (descending ? -c : c) || a.index - b.index;
    };
  }

  function applyView() {
    const name = document.getElementById("filter-name").value.trim().toLowerCase();
    const tag = document.getElementById("filter-tag").value;
    const result = document.getElementById("filter-result").value;
    const rows = files.filter((f) =>
      (!name || f.path.toLowerCase().includes(name)) &&
      (!tag || f.tags.includes(tag)) &&
      (!result || f.result === result));
    rows.sort(compareBy(columns.find((c) => c.id === view.sort), view.descending));
    view.rows = rows;
    const count = document.getElementById("table-count");
    count.textContent = rows.length === files.length ? `${files.length} files` : `${rows.length} of ${files.length} files`;
    count.dataset.count = String(rows.length);
    // Only the rows in view exist; screen readers learn the whole count here.
    document.getElementById("table").setAttribute("aria-rowcount", String(rows.length + 1));
    for (const header of document.querySelectorAll("#table-head-row > [role=columnheader]")) {
      header.setAttribute("aria-sort", header.dataset.column === view.sort ? (view.descending ? "descending" : "ascending") : "none");
    }
    const body = document.getElementById("table-body");
    document.getElementById("table-spacer").style.height = `${rows.length * ROW_HEIGHT}px`;
    body.scrollTop = 0;
    renderRows();
  }

  function renderRows() {
    const body = document.getElementById("table-body");
    const first = Math.max(0, Math.floor(body.scrollTop / ROW_HEIGHT) - 4);
    const last = Math.min(view.rows.length, Math.ceil((body.scrollTop + body.clientHeight) / ROW_HEIGHT) + 4);
    const nodes = [document.getElementById("table-spacer")];
    for (let i = first; i < last; i++) {
      const f = view.rows[i];
      const row = el("div", { class: "table-row", role: "row", tabindex: "0", "data-index": String(f.index), "aria-rowindex": String(i + 2) },
        columns.map((c) => el("div", { role: "cell", class: `col-${c.id}${c.num ? " num" : ""}` }, [c.cell(f)])));
      row.style.top = `${i * ROW_HEIGHT}px`;
      nodes.push(row);
    }
    body.replaceChildren(...nodes);
  }

  function setUpTable() {
    const head = document.getElementById("table-head-row");
    for (const c of columns) {
      const button = el("button", { type: "button", text: c.label, title: c.title || `Sort by ${c.label.toLowerCase()}` });
      button.addEventListener("click", () => {
        // A new column starts with its natural order: worst and loudest first for scores, A to Z for text.
        view.descending = view.sort === c.id ? !view.descending : c.id === "worst_score";
        view.sort = c.id;
        applyView();
      });
      head.append(el("div", { role: "columnheader", class: `col-${c.id}${c.num ? " num" : ""}`, "data-column": c.id }, [button]));
    }
    const tagSelect = document.getElementById("filter-tag");
    for (const [tag, count] of tagCounts()) tagSelect.append(el("option", { value: tag, text: `${tag} (${count})` }));
    if (!target) {
      document.querySelectorAll('#filter-result option[value="pass"], #filter-result option[value="fail"]')
        .forEach((o) => o.remove());
    }
    for (const id of ["filter-name", "filter-tag", "filter-result"]) document.getElementById(id).addEventListener("input", applyView);
    document.getElementById("filters").addEventListener("submit", (e) => e.preventDefault());
    const body = document.getElementById("table-body");
    let pending = false;
    body.addEventListener("scroll", () => {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; renderRows(); });
    });
    const open = (e) => {
      const row = e.target.closest(".table-row[data-index]");
      if (row) openDetail(files[Number(row.dataset.index)]);
    };
    body.addEventListener("click", open);
    body.addEventListener("keydown", (e) => { if (e.key === "Enter") open(e); });
  }

  // ---- Detail view ---------------------------------------------------------

  const SECTION_TITLES = {
    audio_params: "Audio", loudness: "Loudness", clipping: "Clipping", rms_stats: "Levels",
    phase_check: "Stereo phase", cutoff_frequency: "Bandwidth", anomaly_info: "Quality scores",
  };
  const SECTION_ORDER = ["audio_params", "loudness", "clipping", "rms_stats", "phase_check", "cutoff_frequency", "anomaly_info"];

  function unitOf(section, key) {
    if (section === "loudness") {
      if (key.startsWith("true_peak")) return "dBTP";
      return key === "loudness_range" || key === "delta_loudness" ? "LU" : "LUFS";
    }
    if (section === "cutoff_frequency") return key.startsWith("spkr_gain") || key.startsWith("band_std") ? "dB" : key.includes("conf") ? "" : "Hz";
    if (section === "rms_stats") return key.startsWith("dc_offset") ? "" : "dB";
    if (section === "phase_check") return key === "has_phase_issue" ? "" : key === "rms_downmix_diff" ? "dB" : "dBFS";
    if (section === "audio_params") return key === "sample_rate" ? "Hz" : "";
    return "";
  }

  function valueText(value, unit) {
    if (value === null) return "not a number";
    if (typeof value === "boolean") return value ? "yes" : "no";
    if (Array.isArray(value)) return value.join(", ") || "none";
    if (typeof value === "number" && value === NONE && unit) return "none";
    const text = typeof value === "number" ? formatNumber(value) : String(value);
    return unit ? `${text} ${unit}` : text;
  }

  function keyValueTable(entries, hot) {
    return el("table", { class: "kv" }, [el("tbody", {}, entries.map(([label, text, key]) =>
      el("tr", hot && hot(key) ? { class: "hot" } : {}, [el("th", { scope: "row", text: label }), el("td", { text: text })])))]);
  }

  // [dotted key, value] of every leaf, for sections that nest objects.
  function leaves(object, prefix = "") {
    return Object.entries(object).flatMap(([k, v]) =>
      v !== null && typeof v === "object" && !Array.isArray(v) ? leaves(v, `${prefix}${k}.`) : [[prefix + k, v]]);
  }

  function label(key) {
    return key.replace(/^score_mean_/, "").replace(/^score_/, "").replace(/_/g, " ");
  }

  function sectionNode(name, content) {
    if (name === "anomaly_info") {
      const score = content.score || {};
      const scores = Object.entries(score).filter(([k]) => k !== "worst_type");
      const nodes = [el("h3", { text: SECTION_TITLES[name] })];
      nodes.push(el("p", {}, [document.createTextNode("Tags: "), tagsCell(content.tag || [])]));
      if (score.worst_type) nodes.push(el("p", { text: `Worst: ${score.worst_type.replace(/,/g, ", ")}` }));
      nodes.push(keyValueTable(scores.map(([k, v]) => [label(k), formatNumber(v), k]), (k) => k !== "worst_score" && score[k] > 0));
      const means = Object.entries(content.score_mean || {}).filter(([k]) => k !== "score_mean_worst_type");
      if (means.length) {
        nodes.push(el("details", {}, [el("summary", { text: "Means over the reports asked for" }),
          keyValueTable(means.map(([k, v]) => [label(k), formatNumber(v), k]))]));
      }
      return el("section", {}, nodes);
    }
    const entries = leaves(content).map(([k, v]) => [label(k), valueText(v, unitOf(name, k)), k]);
    return el("section", {}, [el("h3", { text: SECTION_TITLES[name] || name }), keyValueTable(entries)]);
  }

  function openDetail(file) {
    const dialog = document.getElementById("detail");
    document.getElementById("detail-title").textContent = file.name;
    const body = document.getElementById("detail-body");
    const nodes = [el("p", { class: "meta", text: `${file.path} · ${formatSize(file.size)} · ${formatDuration(file.duration) || "length unknown"} · analysed ${file.analysedAt}` })];
    if (file.status !== "ok") {
      nodes.push(el("h3", { text: "Analysis failed" }), el("p", { class: "error-text", text: file.error || "unknown error" }));
    }
    if (file.verdict) {
      const v = file.verdict;
      nodes.push(el("h3", { text: `Target ${v.name}: ${v.pass ? "pass" : "miss"}` }));
      if (v.reasons && v.reasons.length) nodes.push(el("ul", { class: "reasons" }, v.reasons.map((r) => el("li", { text: r }))));
      const figures = [
        ["measured loudness", "measured_loudness", "LUFS"], ["measured true peak", "measured_true_peak", "dBTP"],
        ["gain to target", "gain_db", "dB"], ["gain, peak-limited", "gain_db_peak_limited", "dB"],
      ].filter(([, key]) => key in v);
      // In a verdict, null means the figure was not measured.
      nodes.push(keyValueTable(figures.map(([text, key, unit]) =>
        [text, v[key] === null ? "not measured" : valueText(v[key], unit)])));
    }
    const report = nestedReport(file);
    if (report) {
      const names = Object.keys(report).filter((k) => typeof report[k] === "object" && !Array.isArray(report[k]))
        .sort((a, b) => rank(a) - rank(b));
      nodes.push(el("div", { class: "sections" }, names.map((n) => sectionNode(n, report[n]))));
      if (report.version) nodes.push(el("p", { class: "meta", text: `Report version ${report.version}` }));
    }
    body.replaceChildren(...nodes);
    dialog.dataset.file = String(file.index);
    if (!dialog.open) dialog.showModal();
    body.scrollTop = 0;
  }

  function rank(section) {
    const i = SECTION_ORDER.indexOf(section);
    return i < 0 ? SECTION_ORDER.length : i;
  }

  function setUpDetail() {
    const dialog = document.getElementById("detail");
    document.getElementById("detail-close").addEventListener("click", () => dialog.close());
    dialog.addEventListener("click", (e) => { if (e.target === dialog) dialog.close(); });
  }

  // ---- Start ---------------------------------------------------------------

  renderHeader();
  drawCharts();
  setUpTable();
  setUpDetail();
  applyView();

  // Charts are canvases: redraw them for a new width or colour scheme.
  let resizeTimer = null;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      for (const key of Object.keys(chartDrawers)) {
        if (charts[key]) charts[key].setSize({ width: chartWidth(chartContainer(key)), height: CHART_HEIGHT });
      }
      renderRows();
    }, 100);
  });
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", drawCharts);

  // For scripts and tests that drive the page.
  window.catalogDashboard = { files, view, charts, openDetail };
  performance.mark("dashboard-ready");
})();
