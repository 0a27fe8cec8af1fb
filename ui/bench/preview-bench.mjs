// Preview grid benchmark, run by hand:   node bench/preview-bench.mjs   (in ui/)
// Builds bench/dist, opens it in headless chromium and prints, for two 500 x 50 sheets:
// the time from a tab click to the painted page, beside the same page as a plain table
// (the floor); and how many components draw for one keystroke and one 100-cell drag.
/* global window, document, performance, requestAnimationFrame, setTimeout, Event, HTMLInputElement -- run inside the page */
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium } from "playwright-core";

const ui = resolve(import.meta.dirname, "..");
const dist = resolve(import.meta.dirname, "dist");
const runs = Number(process.env.BENCH_RUNS ?? 20);

const build = spawnSync(process.execPath, [join(ui, "node_modules", "vite", "bin", "vite.js"), "build", "--config", "bench/vite.config.ts"], {
  cwd: ui,
  stdio: "inherit",
});
if (build.status !== 0) process.exit(1);

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2" };
const server = createServer((request, response) => {
  const path = decodeURIComponent((request.url ?? "/").split("?")[0]);
  const file = normalize(join(dist, path === "/" ? "preview-bench.html" : path));
  if (!file.startsWith(dist + sep) || !existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
  response.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const origin = `http://127.0.0.1:${server.address().port}`;

function findChromium() {
  const found = spawnSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" });
  const path = process.env.LL_CHROMIUM ?? found.stdout.trim();
  if (!path) throw new Error("No chromium on PATH, nor LL_CHROMIUM set");
  return path;
}

// Counts the components that drew in each commit, the way the React developer tools tell:
// a component drew when it is new or did work in this commit; an untouched subtree is skipped.
function installRenderCounter() {
  const drawn = [];
  const kinds = new Set([0, 1, 11, 14, 15]);
  const nameOf = (fiber) => fiber.type?.displayName ?? fiber.type?.name ?? fiber.type?.type?.name ?? "?";
  const walk = (fiber, counts) => {
    const previous = fiber.alternate;
    if (kinds.has(fiber.tag) && (previous === null || (fiber.flags & 1) === 1)) {
      counts[nameOf(fiber)] = (counts[nameOf(fiber)] ?? 0) + 1;
    }
    if (previous !== null && previous.child === fiber.child) return;
    for (let child = fiber.child; child; child = child.sibling) walk(child, counts);
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_id, root) => {
      const counts = {};
      for (let child = root.current.child; child; child = child.sibling) walk(child, counts);
      drawn.push(counts);
    },
  };
  window.__drawn = drawn;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));

async function tabSwitchTimes(page) {
  return page.evaluate(
    async ([count, paintedSource]) => {
      const paintedFn = new Function(`return (${paintedSource})()`);
      const times = [];
      for (let i = 0; i < count; i++) {
        const name = i % 2 === 0 ? "Two" : "One";
        const tab = [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === name);
        const start = performance.now();
        tab.click();
        await paintedFn();
        times.push(performance.now() - start);
      }
      return times;
    },
    [runs, painted.toString()],
  );
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const floorPage = await context.newPage();
  await floorPage.goto(`${origin}/?mode=static`);
  await floorPage.waitForSelector("td");
  await tabSwitchTimes(floorPage); // warm-up
  const floor = median(await tabSwitchTimes(floorPage));
  const floorKey = median(
    await floorPage.evaluate(
      async ([count, paintedSource]) => {
        const cell = document.querySelectorAll("td")[60];
        const times = [];
        for (let i = 0; i < count; i++) {
          const start = performance.now();
          cell.textContent += "x";
          await new Function(`return (${paintedSource})()`)();
          times.push(performance.now() - start);
        }
        return times;
      },
      [runs, painted.toString()],
    ),
  );

  const page = await context.newPage();
  await page.addInitScript(installRenderCounter);
  await page.goto(origin);
  await page.waitForSelector("[role=tab]");
  await tabSwitchTimes(page);
  const grid = median(await tabSwitchTimes(page));
  const cellsInDom = await page.locator("td").count();

  const drawnSince = async (mark) => page.evaluate((from) => window.__drawn.slice(from), mark);
  const drawnMark = () => page.evaluate(() => window.__drawn.length);
  const total = (commits) => commits.reduce((sum, c) => sum + Object.values(c).reduce((a, b) => a + b, 0), 0);
  const rows = (commits) => commits.reduce((sum, c) => sum + (c.DataRow ?? 0), 0);

  await page.getByRole("button", { name: "Enable Edit" }).click();
  await page.locator("td").filter({ hasText: /^t0-1-/ }).first().dispatchEvent("mousedown");
  await page.mouse.up();
  const bar = page.getByRole("textbox", { name: "Formula bar" });
  await bar.click();
  await bar.press("End");
  let mark = await drawnMark();
  const keyTimes = await page.evaluate(
    async ([count, paintedSource]) => {
      const input = document.querySelector("input[aria-label='Formula bar']");
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const script = [];
      const total = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        setValue.call(input, `${input.value}x`);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        script.push(performance.now() - start);
        await new Function(`return (${paintedSource})()`)();
        total.push(performance.now() - start);
      }
      return { script, total };
    },
    [runs, painted.toString()],
  );
  const barCommits = (await drawnSince(mark)).slice(0, 1);

  const target = page.getByRole("textbox", { name: "C3", exact: true });
  await target.click();
  mark = await drawnMark();
  await page.keyboard.type("y");
  const cellCommits = await drawnSince(mark);
  await page.keyboard.press("Escape");

  // A drag from B2 over ten rows and ten columns: 100 cells.
  const boxes = [];
  for (let r = 2; r < 12; r++) {
    for (let c = 0; c < 10; c++) boxes.push(await page.getByRole("textbox", { name: `${String.fromCharCode(66 + c)}${r}`, exact: true }).boundingBox());
  }
  const center = (b) => [b.x + b.width / 2, b.y + b.height / 2];
  await page.mouse.move(...center(boxes[0]));
  mark = await drawnMark();
  await page.mouse.down();
  for (const box of boxes.slice(1)) await page.mouse.move(...center(box));
  await page.mouse.up();
  const dragCommits = await drawnSince(mark);

  const rowCount = await page.locator("tbody tr").count();
  console.log(`preview grid, two sheets of 500 rows x 50 columns, chromium headless, median of ${runs}`);
  console.log(`tab click to painted page: grid ${grid.toFixed(1)} ms, plain table ${floor.toFixed(1)} ms, ratio ${(grid / floor).toFixed(2)}`);
  console.log(`cells in the DOM: ${cellsInDom} (of ${501 * 50} in the page)`);
  const keyMs = median(keyTimes.total);
  console.log(
    `one keystroke in the formula bar: ${keyMs.toFixed(1)} ms to paint (script ${median(keyTimes.script).toFixed(1)} ms), plain table ${floorKey.toFixed(1)} ms, ratio ${(keyMs / floorKey).toFixed(2)}`,
  );
  console.log(`  it draws ${total(barCommits)} components in ${barCommits.length} commit, ${rows(barCommits)} of ${rowCount} rows`);
  console.log(`one keystroke in a cell: ${cellCommits.length} commit(s), ${total(cellCommits)} components drawn`);
  console.log(
    `drag over 100 cells: ${dragCommits.length} commits, ${total(dragCommits)} components drawn, ${rows(dragCommits)} row draws (${(rows(dragCommits) / Math.max(1, dragCommits.length)).toFixed(1)} per commit, of ${rowCount} rows)`,
  );
} finally {
  await browser.close();
  server.close();
}
