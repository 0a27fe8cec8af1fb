// Headless chromium against the built page (ui/dist) served on 127.0.0.1, with the native
// side replaced at the transport level (window.__LL), so the page's own bridge module runs.
import { createServer, type Server } from "node:http";
import { accessSync, constants, existsSync, readFileSync, statSync } from "node:fs";
import { delimiter, extname, join, normalize, resolve, sep } from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type Browser, type Page } from "playwright-core";
import {
  installNativeStandIn,
  type Envelope,
  type RecordedCall,
  type StandInControl,
  type StandInOptions,
} from "./native-stand-in";

export const distDir = resolve(import.meta.dirname, "..", "dist");

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

function fileFor(urlPath: string): string | undefined {
  let path = decodeURIComponent(urlPath.split("?")[0]).replace(/\/$/, "");
  if (path === "") path = "/index.html";
  for (const candidate of [path, `${path}.html`, `${path}/index.html`]) {
    const file = normalize(join(distDir, candidate));
    if (!file.startsWith(distDir + sep)) return undefined;
    if (existsSync(file) && statSync(file).isFile()) return file;
  }
  return undefined;
}

/** Serves ui/dist with the same lookup as the native asset scheme: unknown paths get index.html. */
export async function serveDist(): Promise<{ origin: string; close: () => Promise<void> }> {
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("ui/dist is missing: run `npm run build` in ui/ first");
  }
  const server: Server = createServer((request, response) => {
    let file: string | undefined;
    try {
      file = fileFor(request.url ?? "/") ?? join(distDir, "index.html");
    } catch {
      response.writeHead(400).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": contentTypes[extname(file)] ?? "application/octet-stream",
    });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

/** The browser: $LL_CHROMIUM, else the first chromium on PATH. */
export function findChromium(): string {
  const setting = process.env.LL_CHROMIUM;
  if (setting) return setting;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("No chromium on PATH (Debian: apt-get install chromium), nor LL_CHROMIUM set");
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // The sandbox cannot start as root; everyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

interface StandInWindow {
  __LLTest: StandInControl;
}

/** The stand-in's record and controls, read and driven inside the page. */
export interface StandIn {
  calls(): Promise<RecordedCall[]>;
  callsTo(cmd: string): Promise<Record<string, unknown>[]>;
  answer(cmd: string, envelope: Envelope | Envelope[]): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  listenerCount(event: string): Promise<number>;
}

export interface OpenedPage {
  page: Page;
  /** Console errors (a refused resource or policy violation among them) and uncaught exceptions. */
  problems: string[];
  standIn: StandIn;
}

function controlsOf(page: Page): StandIn {
  const calls = () => page.evaluate(() => (window as unknown as StandInWindow).__LLTest.calls);
  return {
    calls,
    callsTo: async (cmd) => (await calls()).filter((c) => c.cmd === cmd).map((c) => c.args),
    answer: (cmd, envelope) =>
      page.evaluate(([c, e]) => (window as unknown as StandInWindow).__LLTest.answer(c, e), [cmd, envelope] as const),
    emit: (event, payload = null) =>
      page.evaluate(([e, p]) => (window as unknown as StandInWindow).__LLTest.emit(e, p), [event, payload] as const),
    listenerCount: (event) =>
      page.evaluate((e) => (window as unknown as StandInWindow).__LLTest.listenerCount(e), event),
  };
}

/** Opens `path` of the served page in a fresh context with the native stand-in installed. */
export async function openPage(
  browser: Browser,
  origin: string,
  path: string,
  options: StandInOptions = {},
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport: { width: 900, height: 600 } });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript(installNativeStandIn, options);
  const response = await page.goto(origin + path);
  if (!response?.ok()) throw new Error(`${path} answered ${response?.status()}`);
  return { page, problems, standIn: controlsOf(page) };
}

/** One browser and one served dist for the file's cases, started before and closed after them. */
export function servePageForFile(hooks: {
  beforeAll: (fn: () => Promise<void>) => void;
  afterAll: (fn: () => Promise<void>) => void;
}): { browser: () => Browser; origin: () => string } {
  let browser: Browser | undefined;
  let server: Awaited<ReturnType<typeof serveDist>> | undefined;
  hooks.beforeAll(async () => {
    server = await serveDist();
    browser = await launchBrowser();
  });
  hooks.afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    browser: () => browser as Browser,
    origin: () => (server as { origin: string }).origin,
  };
}
