// Development-time helper: draws an SVG of art/ into a PNG of public/ at an exact pixel size,
// with headless chromium (transparent background kept). The PNGs are committed.
//   node scripts/rasterize.mjs art/logo.svg public/logo.png 499 500
import { accessSync, constants, readFileSync } from "node:fs";
import { delimiter, join } from "node:path";
import { chromium } from "playwright-core";

const [input, output, width, height] = process.argv.slice(2);
if (!input || !output || !(Number(width) > 0) || !(Number(height) > 0)) {
  console.error("usage: node scripts/rasterize.mjs <in.svg> <out.png> <width> <height>");
  process.exit(2);
}
function findChromium() {
  if (process.env.LL_CHROMIUM) return process.env.LL_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    try {
      accessSync(join(dir, "chromium"), constants.X_OK);
      return join(dir, "chromium");
    } catch {
      // not here
    }
  }
  throw new Error("No chromium on PATH, nor LL_CHROMIUM set");
}

const size = { width: Number(width), height: Number(height) };
const browser = await chromium.launch({
  executablePath: findChromium(),
  chromiumSandbox: process.getuid?.() !== 0,
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
try {
  const page = await browser.newPage({ viewport: size });
  const svg = readFileSync(input, "utf8");
  await page.setContent(`<body style="margin:0;background:transparent">${svg}</body>`);
  await page.screenshot({ path: output, omitBackground: true, clip: { x: 0, y: 0, ...size } });
} finally {
  await browser.close();
}
