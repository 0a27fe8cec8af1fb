import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, servePageForFile } from "./harness";
import type { StandInControl } from "./native-stand-in";

const served = servePageForFile({ beforeAll, afterAll });
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

/**
 * Queues one file whose sheet the stand-in sends as `read_excel` does. The rows are built in
 * the page, since a wide sheet is too large to send through the test's connection.
 */
async function importSheet(page: Page, rows: number, columns: number): Promise<void> {
  await page.evaluate(
    ([rowCount, columnCount]) => {
      const path = "/in/wide.xlsx";
      const header = Array.from({ length: columnCount }, (_, c) => `H${c}`);
      const data = Array.from({ length: rowCount }, (_, r) =>
        Array.from({ length: columnCount }, (_, c) => (c === 0 ? `r${r}` : c === 1 ? r : `c${c}-${r}`)),
      );
      const control = (window as unknown as { __LLTest: StandInControl }).__LLTest;
      control.answer("scan_directory", { ok: [path] });
      control.answer("plugin:dialog|open", { ok: [path] });
      control.answer("read_excel", {
        ok: null,
        emits: [
          ["sheet-meta", { file_path: path, sheet_name: "Data", total_rows: rowCount + 1 }],
          ["sheet-chunk", { file_path: path, sheet_name: "Data", data: [header, ...data], styles: null, is_last: true }],
          ["file-done", path],
        ],
      });
    },
    [rows, columns] as const,
  );
  await button(page, "Add File").click();
  await page.getByText("Ready").waitFor();
  await button(page, "Next").click();
  await page.getByRole("tab", { name: "Data" }).waitFor();
}

const shownRowNumbers = (page: Page) =>
  page.locator("tbody th[scope=row]").evaluateAll((cells) => cells.slice(0, 6).map((cell) => cell.textContent));

describe("preview grid in chromium", () => {
  it("pages, filters, sorts and edits a 500 x 40 sheet", async () => {
    const { page, problems } = await openPage(served.browser(), served.origin(), "/");
    await importSheet(page, 499, 40);
    expect(await page.getByText("Total Rows: 499").count()).toBe(1);
    expect(await page.getByText("Page 1 of 1").count()).toBe(1);
    expect(await page.getByRole("button", { name: "Next page" }).isDisabled()).toBe(true);
    expect(await page.getByText("499 rows, 40 columns").count()).toBe(1);

    // The last row is reached by scrolling; its number is its place in the sheet.
    await page.getByTestId("grid-scroller").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.getByRole("rowheader", { name: "500", exact: true }).waitFor();

    await page.getByPlaceholder("Filter data...").fill("R49");
    await expect.poll(() => shownRowNumbers(page)).toEqual(["1", "51", "492", "493", "494", "495"]);
    expect(await page.getByText("Page 1 of 1").count()).toBe(1);
    await page.getByPlaceholder("Filter data...").fill("");

    await page.getByRole("cell", { name: "H1", exact: true }).hover();
    await button(page, "Sort by H1").click();
    await expect.poll(() => page.locator("tbody tr:nth-child(2) td").nth(1).textContent()).toBe("0");
    expect(await page.locator("tbody tr:nth-child(3) td").nth(1).textContent()).toBe("1");
    expect(await page.locator("tbody tr:nth-child(4) td").nth(1).textContent()).toBe("10");

    await button(page, "Enable Edit").click();
    const cell = page.getByRole("textbox", { name: "C3", exact: true });
    await cell.click();
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await page.keyboard.press("Enter");
    await expect.poll(() => cell.textContent()).toBe("c2-1!");
    const bar = page.getByRole("textbox", { name: "Formula bar" });
    expect(await page.getByLabel("Cell address").textContent()).toBe("C3");
    expect(await bar.inputValue()).toBe("c2-1!");
    await bar.fill("typed");
    await expect.poll(() => cell.textContent()).toBe("typed");

    await page.getByRole("button", { name: /^View Logs/ }).click();
    const lines = await page.getByTestId("log-console").locator("p").allTextContents();
    expect(lines.slice(0, 3).map((line) => line.replace(/^\[[^\]]*\] /, ""))).toEqual([
      '[CELL EDITED] Sheet: Data, Row 2, Col H2 | "c2-1!" -> "typed"',
      '[CELL EDITED] Sheet: Data, Row 2, Col H2 | "c2-1" -> "c2-1!"',
      "[SORTED DATA] Sheet: Data, Column: H1 (asc)",
    ]);
    expect(problems).toEqual([]);
  });

  it("scrolls a 500 x 16,384 sheet to column XFD with a bounded number of cells drawn", async () => {
    const { page, problems } = await openPage(served.browser(), served.origin(), "/");
    await importSheet(page, 499, 16384);
    const scroller = page.getByTestId("grid-scroller");
    const drawnCells = () => page.locator("td").count();
    const before = await drawnCells();
    expect(before).toBeLessThan(3000);

    // Small steps across the middle, then the far end.
    for (const left of [600, 1200, 1800, 800_000]) {
      await scroller.evaluate((el, x) => el.scrollTo(x, 0), left);
    }
    await scroller.evaluate((el) => el.scrollTo(el.scrollWidth, 0));
    await page.getByRole("columnheader", { name: "XFD", exact: true }).waitFor();
    expect(await page.getByRole("cell", { name: "H16383", exact: true }).isVisible()).toBe(true);
    expect(await drawnCells()).toBeLessThan(3000);
    // The row numbers stay at the left edge while the sheet scrolls under them.
    const numberBox = await page.getByRole("rowheader", { name: "2", exact: true }).boundingBox();
    const scrollerBox = await scroller.boundingBox();
    expect(Math.abs((numberBox?.x ?? -1) - (scrollerBox?.x ?? 0))).toBeLessThan(2);

    await page.getByRole("cell", { name: "H16383", exact: true }).click();
    expect(await page.getByLabel("Cell address").textContent()).toBe("XFD1");

    // The filter finds a text in the last column, and the next keystroke narrows it.
    await page.getByPlaceholder("Filter data...").fill("c16383-49");
    await expect.poll(() => shownRowNumbers(page)).toEqual(["1", "51", "492", "493", "494", "495"]);
    await page.getByPlaceholder("Filter data...").press("8");
    await expect.poll(() => shownRowNumbers(page)).toEqual(["1", "500", "501", "502", "503", "504"]);
    expect(problems).toEqual([]);
  });
  it("draws the grid, its bars and its menu dark in dark mode", async () => {
    const { page } = await openPage(served.browser(), served.origin(), "/");
    await page.getByRole("button", { name: "Dark mode" }).click();
    await importSheet(page, 3, 3);
    await page.getByRole("cell", { name: "r0", exact: true }).click({ button: "right" });
    // Relative luminance of what is seen: a transparent background shows its parent's.
    const luminance = (selector: string, property: "backgroundColor" | "color") =>
      page.locator(selector).first().evaluate((start, key) => {
        // Painting the colour turns any colour syntax (the style sheet's is oklch) into RGBA.
        const context = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
        if (!context) throw new Error("no 2d canvas");
        for (let el: Element | null = start; el; el = el.parentElement) {
          context.clearRect(0, 0, 1, 1);
          context.fillStyle = getComputedStyle(el)[key];
          context.fillRect(0, 0, 1, 1);
          const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
          if (a > 0) return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
        }
        return 1;
      }, property);
    const surfaces = [
      '[data-testid="grid-scroller"]',
      "thead td",
      "tbody th[scope=row]",
      'th[scope="col"]',
      'input[placeholder="Filter data..."]',
      '[aria-label="Formula bar"]',
      '[role="tablist"]',
      '[role="menu"]',
    ];
    for (const surface of surfaces) expect.soft(await luminance(surface, "backgroundColor"), surface).toBeLessThan(0.35);
    for (const text of ["tbody td", '[role="tab"]', '[role="menu"] button']) {
      expect.soft(await luminance(text, "color"), text).toBeGreaterThan(0.6);
    }
  });
});
