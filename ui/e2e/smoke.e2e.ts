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
    expect(await page.locator("#root").innerHTML()).toBe("");
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain("Inter");

    // A close request goes to the page, which answers by destroying its window.
    await standIn.emit("ll://close-requested");
    await expect.poll(() => standIn.callsTo("plugin:window|destroy")).toEqual([{}]);
    expect(problems).toEqual([]);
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
