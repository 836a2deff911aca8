// Load, filter and sort times of a dashboard page in headless Chromium.
// Usage: node load_and_filter.mjs PAGE.html [RUNS]
// Prints the median of RUNS fresh loads (default 5) for each step: the time
// its script takes, and the time until the frame after it is drawn.
import { statSync } from "node:fs";
import { openBrowser } from "../../tests/dashboard/browser.mjs";

const [file, runsText] = process.argv.slice(2);
if (!file) {
  console.error("usage: node load_and_filter.mjs PAGE.html [RUNS]");
  process.exit(2);
}
const runs = Number(runsText || 5);

// Each step runs inside the page.
async function measure(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const timed = async (change) => {
      const t0 = performance.now();
      change();
      const t1 = performance.now();
      await frame();
      return [t1 - t0, performance.now() - t0];
    };
    const input = (id, value) => () => {
      const node = document.getElementById(id);
      node.value = value;
      node.dispatchEvent(new Event("input"));
    };
    const ready = performance.getEntriesByName("dashboard-ready")[0].startTime;
    const header = (id) => () => document.querySelector(`#table-head-row [data-column="${id}"] button`).click();
    return {
      "load (navigation to ready)": [ready, ready],
      "filter by tag": await timed(input("filter-tag", "clipping")),
      "filter by name": await timed(input("filter-name", "0042")),
      "clear filters": await timed(() => { input("filter-name", "")(); input("filter-tag", "")(); }),
      "sort by loudness": await timed(header("loudness")),
      "open a report": await timed(() => window.catalogDashboard.openDetail(window.catalogDashboard.view.rows[0])),
    };
  });
}

const samples = {};
for (let i = 0; i < runs; i++) {
  const browser = await openBrowser();
  try {
    await browser.open(file);
    for (const [step, ms] of Object.entries(await measure(browser.page))) (samples[step] ||= []).push(ms);
  } finally {
    await browser.close();
  }
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;
console.log(`${file}: ${(statSync(file).size / 1e6).toFixed(1)} MB, median of ${runs} loads`);
console.log(`  ${"step".padEnd(28)} ${"script".padStart(10)} ${"next frame".padStart(10)}`);
for (const [step, xs] of Object.entries(samples)) {
  console.log(`  ${step.padEnd(28)} ${ms(median(xs.map((x) => x[0])))} ${ms(median(xs.map((x) => x[1])))}`);
}
