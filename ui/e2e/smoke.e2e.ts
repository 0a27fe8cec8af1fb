import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, serveDist } from "./harness";

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  server = await serveDist();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("built page in chromium", () => {
  it("main page runs its bundle and reaches the native side through the bridge", async () => {
    const { page, problems, standIn } = await openPage(browser, server.origin, "/");
    await expect.poll(() => standIn.listenerCount("ll://close-requested")).toBe(1);
    expect(await page.title()).toBe("Ledgerloom");
    await expect.poll(() => page.locator("#root header").count()).toBe(1);
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain("Inter");
    expect(problems).toEqual([]);
  });

  it("stand-in delivers a call's events before its answer", async () => {
    const { page } = await openPage(browser, server.origin, "/splash.html", {
      answers: { read_excel: { ok: null, emits: [["file-done", "/a.csv"]] } },
    });
    const order = await page.evaluate(async () => {
      const seen: string[] = [];
      const native = (window as unknown as { __LL: import("../src/bridge").NativeTransport }).__LL;
      await native.listen("file-done", (path) => seen.push(`event ${String(path)}`));
      await native.invoke("read_excel", { path: "/a.csv" }).then(() => seen.push("answer"));
      await native.invoke("nope", {}).catch((text: unknown) => seen.push(String(text)));
      return seen;
    });
    expect(order).toEqual(["event /a.csv", "answer", "Command nope not found"]);
  });

  it("splash page shows its picture at its own size, without a script", async () => {
    const { page, problems, standIn } = await openPage(browser, server.origin, "/splash.html");
    expect(await page.title()).toBe("Ledgerloom - Splash");
    const size = await page.locator("img").evaluate(async (img: HTMLImageElement) => {
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    });
    expect(size).toEqual([480, 269]);
    expect(await page.locator("script").count()).toBe(0);
    expect(await standIn.calls()).toEqual([]);
    expect(problems).toEqual([]);
  });

  it("serves every picture the page uses, at its size", async () => {
    const { page } = await openPage(browser, server.origin, "/");
    const pictures: Array<[string, number, number]> = [
      ["logo.png", 499, 500],
      ["excel_import.png", 666, 375],
      ["upload.svg", 64, 64],
      ["folder.svg", 64, 64],
      ["sheet.svg", 64, 64],
      ...["pdf", "xlsx", "xls", "csv", "xml", "dbf", "readme", "rtf", "feather", "parquet", "txt", "html", "json", "ods", "sql", "vcf"].map(
        (name): [string, number, number] => [`${name}.svg`, 64, 64],
      ),
    ];
    const sizes = await page.evaluate(
      (names) =>
        Promise.all(
          names.map(async (name) => {
            const img = new Image();
            img.src = name;
            await img.decode();
            return [name, img.naturalWidth, img.naturalHeight];
          }),
        ),
      pictures.map(([name]) => name),
    );
    expect(sizes).toEqual(pictures);
  });
});
