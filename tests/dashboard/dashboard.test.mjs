// The catalog dashboard in a real browser: the pages that make_catalog.py
// wrote into AML_DASHBOARD_DIR, opened from disk in headless Chromium.
// Screenshots of each view go to AML_DASHBOARD_ARTIFACTS.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { openBrowser } from "./browser.mjs";

const dir = process.env.AML_DASHBOARD_DIR;
const artifacts = process.env.AML_DASHBOARD_ARTIFACTS || join(dir, "screenshots");
mkdirSync(artifacts, { recursive: true });

const catalog = JSON.parse(readFileSync(join(dir, "catalog.json"), "utf8"));
const rows = catalog.rows;
const byPath = new Map(rows.map((r) => [r.path, r]));
const ending = (suffix) => rows.find((r) => r.path.endsWith(`/${suffix}`));
const tagsOf = (r) => (r.report && r.report.anomaly_info ? r.report.anomaly_info.tag : []);
const loudnessOf = (r) => {
  const v = r.report && r.report.loudness ? r.report.loudness.integrated_loudness : null;
  return v !== null && v > -300 ? v : null;
};

// Every row of the table in display order (its full path), scrolling through
// the body since only the rows in view exist.
async function tableRows(page) {
  return page.evaluate(async () => {
    const body = document.getElementById("table-body");
    const seen = new Map();
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (let top = 0; ; top += Math.max(1, Math.floor(body.clientHeight / 2))) {
      body.scrollTop = top;
      body.dispatchEvent(new Event("scroll"));
      await frame();
      for (const row of body.querySelectorAll(".table-row[data-index]")) {
        seen.set(Number(row.getAttribute("aria-rowindex")), row.querySelector(".col-name span").title);
      }
      if (body.scrollTop + body.clientHeight >= body.scrollHeight - 1) break;
    }
    body.scrollTop = 0;
    return [...seen.entries()].sort((a, b) => a[0] - b[0]).map((e) => e[1]);
  });
}

async function setFilter(page, id, value) {
  if (id === "filter-name") await page.fill(`#${id}`, value);
  else await page.selectOption(`#${id}`, value);
}

async function shot(page, name) {
  await page.screenshot({ path: join(artifacts, `${name}.png`), fullPage: true });
}

describe("catalog of generated files", () => {
  let browser;
  before(async () => {
    browser = await openBrowser();
    await browser.open(join(dir, "catalog.html"));
  });
  after(async () => { if (browser) await browser.close(); });

  test("loads offline, with no console error, and the hostile file name stays text", async () => {
    const { page, problems } = browser;
    assert.deepEqual(problems, { console: [], errors: [], requests: [] });
    assert.equal(await page.evaluate(() => window.injected), undefined);
    const counts = await page.$$eval("#counts [data-count]", (nodes) =>
      Object.fromEntries(nodes.map((n) => [n.dataset.count, n.querySelector("dd").textContent])));
    const ok = rows.filter((r) => r.status === "ok");
    assert.equal(counts.files, String(rows.length));
    assert.equal(counts.ok, String(ok.length));
    assert.equal(counts.failed, String(rows.length - ok.length));
    assert.equal(counts.pass, String(ok.filter((r) => r.target.pass).length));
    assert.equal(counts.fail, String(ok.filter((r) => !r.target.pass).length));
    await shot(page, "overview-light");
  });

  test("each chart draws its marks", async () => {
    const { page } = browser;
    const drawn = await page.evaluate(() => {
      const inked = (canvas) => {
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let n = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) n++;
        return n;
      };
      const { charts } = window.catalogDashboard;
      return {
        inked: ["chart-loudness", "chart-peak", "chart-tags"].map((id) => inked(document.querySelector(`#${id} canvas`))),
        histogram: charts.loudness.data[1],
        points: charts.peak.data[0].length,
        tags: Object.fromEntries(charts.tagNames.map((t, i) => [t, charts.tags.data[1][i]])),
        marks: ["chart-loudness", "chart-peak", "chart-tags"].map((id) => Number(document.getElementById(id).dataset.marks)),
      };
    });
    for (const n of drawn.inked) assert.ok(n > 1000, `a chart's canvas is nearly empty (${n} pixels)`);
    const measured = rows.filter((r) => loudnessOf(r) !== null);
    assert.equal(drawn.histogram.reduce((a, b) => a + b, 0), measured.length, "every measured file in one bin");
    assert.equal(drawn.marks[0], drawn.histogram.filter((c) => c > 0).length);
    assert.equal(drawn.points, measured.filter((r) => r.report.rms_stats.peak > -300).length);
    const expectedTags = {};
    for (const r of rows) for (const t of tagsOf(r)) expectedTags[t] = (expectedTags[t] || 0) + 1;
    assert.deepEqual(drawn.tags, expectedTags);
    assert.equal(drawn.marks[2], Object.keys(expectedTags).length);
  });

  test("the table holds every file, worst score first", async () => {
    const shown = await tableRows(browser.page);
    assert.deepEqual([...shown].sort(), rows.map((r) => r.path).sort());
    const scores = shown.map((p) => byPath.get(p).report?.anomaly_info?.score.worst_score ?? -1);
    for (let i = 1; i < scores.length; i++) assert.ok(scores[i - 1] >= scores[i], `row ${i} is out of order`);
    // The clean music scores clean, so it ranks below every file with a fault.
    const clean = shown.filter((p) => p.includes("/clean/"));
    assert.ok(clean.length > 0);
    for (const p of clean) assert.equal(byPath.get(p).report.anomaly_info.score.worst_score, 0, p);
    const lastFault = Math.max(...scores.map((s, i) => (s > 0 ? i : -1)));
    assert.ok(clean.every((p) => shown.indexOf(p) > lastFault), "a clean file ranks above a fault");
  });

  const filters = [
    { name: "tag clipping", id: "filter-tag", value: "clipping", keep: (r) => tagsOf(r).includes("clipping") },
    { name: "tag phase", id: "filter-tag", value: "phase", keep: (r) => tagsOf(r).includes("phase") },
    { name: "name part", id: "filter-name", value: "STEREO/", keep: (r) => r.path.toLowerCase().includes("stereo/") },
    { name: "passes", id: "filter-result", value: "pass", keep: (r) => r.status === "ok" && r.target.pass },
    { name: "misses", id: "filter-result", value: "fail", keep: (r) => r.status === "ok" && !r.target.pass },
    { name: "failed analysis", id: "filter-result", value: "error", keep: (r) => r.status !== "ok" },
  ];
  for (const f of filters) {
    test(`filter: ${f.name}`, async () => {
      const { page } = browser;
      await setFilter(page, f.id, f.value);
      const expected = rows.filter(f.keep).map((r) => r.path).sort();
      assert.ok(expected.length > 0 && expected.length < rows.length, "the case filters something");
      assert.deepEqual((await tableRows(page)).sort(), expected);
      assert.equal(await page.getAttribute("#table-count", "data-count"), String(expected.length));
      if (f.value === "clipping") await shot(page, "filtered-clipping");
      await setFilter(page, f.id, "");
    });
  }

  test("sorting by integrated loudness orders the rows, files without it last", async () => {
    const { page } = browser;
    const header = '#table-head-row [data-column="loudness"] button';
    for (const direction of ["ascending", "descending"]) {
      await page.click(header);
      assert.equal(await page.getAttribute('#table-head-row [data-column="loudness"]', "aria-sort"), direction);
      const values = (await tableRows(page)).map((p) => loudnessOf(byPath.get(p)));
      const known = values.filter((v) => v !== null);
      assert.deepEqual(values.slice(known.length), new Array(values.length - known.length).fill(null));
      const sorted = [...known].sort((a, b) => (direction === "ascending" ? a - b : b - a));
      assert.deepEqual(known, sorted);
    }
  });

  test("clicking a file shows its report and its failure reasons", async () => {
    const { page } = browser;
    await setFilter(page, "filter-name", "drive_16");
    await page.click(".table-body .table-row[data-index]");
    const dialog = page.locator("#detail");
    assert.equal(await dialog.evaluate((d) => d.open), true);
    assert.equal(await page.textContent("#detail-title"), "drive_16dB.wav");
    const text = await page.textContent("#detail-body");
    for (const heading of ["Loudness", "Clipping", "Levels", "Stereo phase", "Bandwidth", "Quality scores"]) {
      assert.ok(await page.locator("#detail-body h3", { hasText: heading }).count() === 1, `no section ${heading}`);
    }
    const row = ending("clipped/drive_16dB.wav");
    for (const reason of row.target.reasons) assert.ok(text.includes(reason), `reason missing: ${reason}`);
    const shownLoudness = await page.locator("#detail-body section", { hasText: "Loudness" })
      .locator("tr", { hasText: "integrated loudness" }).locator("td").textContent();
    assert.match(shownLoudness, /LUFS$/);
    assert.ok(Math.abs(Number(shownLoudness.replace("−", "-").split(" ")[0]) - row.report.loudness.integrated_loudness) < 0.01,
      `integrated loudness shown as ${shownLoudness}`);
    assert.ok(!text.includes("{"), "the report is laid out, not raw JSON");
    const truePeak = await page.locator("#detail-body tr", { hasText: "measured true peak" }).locator("td").textContent();
    assert.equal(truePeak === "not measured", row.target.measured_true_peak === null, `true peak shown as ${truePeak}`);
    await shot(page, "detail-light");
    await page.keyboard.press("Escape");
    assert.equal(await dialog.evaluate((d) => d.open), false);

    await setFilter(page, "filter-name", "not_audio");
    await page.click(".table-body .table-row[data-index]");
    assert.ok((await page.textContent("#detail-body")).includes(ending("broken/not_audio.wav").error));
    await page.keyboard.press("Escape");
    await setFilter(page, "filter-name", "");
  });

  test("the scatter names the file under the pointer", async () => {
    const { page } = browser;
    const box = await page.locator("#chart-peak .u-over").boundingBox();
    const point = await page.evaluate(() => {
      const u = window.catalogDashboard.charts.peak;
      return { x: u.valToPos(u.data[0][0], "x"), y: u.valToPos(u.data[1][0], "y") };
    });
    await page.mouse.move(box.x + point.x + 2, box.y + point.y + 2);
    await page.waitForSelector("#chart-peak-tip:not([hidden])", { timeout: 5000 });
    const tip = await page.textContent("#chart-peak-tip");
    const lowest = rows.filter((r) => loudnessOf(r) !== null).sort((a, b) => loudnessOf(a) - loudnessOf(b))[0];
    assert.ok(tip.startsWith(lowest.path.split("/").pop()), `tip "${tip}"`);
    await page.mouse.move(0, 0);
  });
});

test("an empty catalog without a target says so instead of drawing", async () => {
  const browser = await openBrowser();
  try {
    const { page, problems } = browser;
    await browser.open(join(dir, "catalog-empty.html"));
    assert.deepEqual(problems, { console: [], errors: [], requests: [] });
    assert.equal(await page.locator(".chart-empty").count(), 3);
    assert.equal(await page.getAttribute("#table-count", "data-count"), "0");
    assert.deepEqual(await page.$$eval("#filter-result option", (o) => o.map((x) => x.value)), ["", "error"]);
  } finally {
    await browser.close();
  }
});

describe("light and dark, wide and phone-sized", () => {
  const views = [
    { name: "desktop-dark", width: 1280, colorScheme: "dark" },
    { name: "phone-light", width: 390, colorScheme: "light" },
    { name: "phone-dark", width: 390, colorScheme: "dark" },
  ];
  for (const v of views) {
    test(`${v.name}: no horizontal scroll, report readable`, async () => {
      const browser = await openBrowser({ width: v.width, height: 844, colorScheme: v.colorScheme });
      try {
        const { page, problems } = browser;
        await browser.open(join(dir, "catalog.html"));
        const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(await overflow(), 0, "the page scrolls sideways");
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background === "rgb(21, 23, 26)", v.colorScheme === "dark", `background ${background}`);
        await shot(page, v.name);
        await page.click(".table-body .table-row[data-index]");
        assert.equal(await overflow(), 0, "the report scrolls sideways");
        await shot(page, `${v.name}-detail`);
        assert.deepEqual(problems, { console: [], errors: [], requests: [] });
      } finally {
        await browser.close();
      }
    });
  }
});

describe("catalog of 20,000 synthetic files", () => {
  const file = join(dir, "catalog-20000.html");
  const expected = JSON.parse(readFileSync(join(dir, "catalog-20000.json"), "utf8"));

  test("stays under about 2 KB per file", () => {
    assert.ok(expected.bytes_per_file < 2048, `${expected.bytes_per_file} bytes per file`);
  });

  test("loads, filters by tag and scrolls to its last row", async () => {
    const browser = await openBrowser();
    try {
      const { page, problems } = browser;
      await browser.open(file);
      assert.equal(await page.getAttribute("#table-count", "data-count"), String(expected.files));
      assert.equal(await page.textContent("#chart-peak-title"), "Loudness against true peak");
      await page.selectOption("#filter-tag", "clipping");
      assert.equal(await page.getAttribute("#table-count", "data-count"), String(expected.clipping));
      const rendered = await page.evaluate(async () => {
        const body = document.getElementById("table-body");
        body.scrollTop = body.scrollHeight;
        body.dispatchEvent(new Event("scroll"));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const nodes = [...body.querySelectorAll(".table-row[data-index]")];
        return {
          count: nodes.length,
          last: Math.max(...nodes.map((n) => Number(n.getAttribute("aria-rowindex")))),
          allClipping: nodes.every((n) => [...n.querySelectorAll(".tag")].some((t) => t.textContent === "clipping")),
        };
      });
      assert.ok(rendered.count > 0 && rendered.count < 100, `${rendered.count} rows in the document`);
      assert.equal(rendered.last, expected.clipping + 1, "the last row is rendered");
      assert.ok(rendered.allClipping);
      assert.deepEqual(problems, { console: [], errors: [], requests: [] });
      await shot(page, "large-filtered");
    } finally {
      await browser.close();
    }
  });
});
