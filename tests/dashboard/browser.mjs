// Debian's Chromium, headless and offline, for the dashboard's tests and
// benchmark. Each session has a fresh profile, records console errors, page
// errors and every request that is not the page file itself, and refuses
// those requests so that nothing leaves the machine.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.AML_CHROMIUM || "/usr/bin/chromium";

const FLAGS = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

export async function openBrowser({ width = 1280, height = 900, colorScheme = "light" } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "aml-dashboard-chromium-"));
  const asRoot = process.getuid && process.getuid() === 0;
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: FLAGS,
      // Chromium's sandbox does not start for root; everyone else keeps it.
      chromiumSandbox: !asRoot,
      viewport: { width, height }, colorScheme, timeout: 60000,
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const problems = { console: [], errors: [], requests: [] };
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith("file:") && url.endsWith(".html")) return route.continue();
    problems.requests.push(url);
    return route.abort();
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on("console", (m) => { if (m.type() === "error") problems.console.push(m.text()); });
  page.on("pageerror", (e) => problems.errors.push(String(e)));
  page.on("request", (r) => { if (!r.url().startsWith("file:")) problems.requests.push(r.url()); });
  return {
    page, problems,
    open: (file) => page.goto(pathToFileURL(file).href, { waitUntil: "load", timeout: 60000 }),
    async close() {
      try { await context.close(); } finally { rmSync(profile, { recursive: true, force: true }); }
    },
  };
}
