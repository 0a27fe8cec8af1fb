import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, servePageForFile } from "./harness";
import type { Answers, Envelope } from "./native-stand-in";

const served = servePageForFile({ beforeAll, afterAll });
const open = (answers: Answers) => openPage(served.browser(), served.origin(), "/", { answers });

// read_excel as the native side answers it: the file's events, then null.
function readOf(path: string, rows: number): Envelope {
  const data = Array.from({ length: Math.min(rows, 500) }, (_, i) => [i, `r${i}`]);
  return {
    ok: null,
    emits: [
      ["sheet-meta", { file_path: path, sheet_name: "Data", total_rows: rows }],
      ["sheet-chunk", { file_path: path, sheet_name: "Data", data, styles: null, is_last: true }],
      ["file-done", path],
    ],
  };
}

function queueRows(page: Page): Promise<string[][]> {
  return page.locator("tbody tr").evaluateAll((rows) =>
    rows
      .filter((row) => (row as HTMLTableRowElement).cells.length === 4)
      .map((row) => Array.from((row as HTMLTableRowElement).cells).slice(0, 3).map((cell) => cell.textContent ?? "")),
  );
}

describe("import screen in chromium", () => {
  it("adds the files picked in the dialog and reads them one after the other", async () => {
    const { page, standIn, problems } = await open({
        "plugin:dialog|open": { ok: ["/in/a.csv", "/in/b.xlsx"] },
        scan_directory: [{ ok: ["/in/a.csv"] }, { ok: ["/in/b.xlsx"] }],
        read_excel: [readOf("/in/a.csv", 12), readOf("/in/b.xlsx", 3)],
    });
    await expect.poll(() => page.getByText("File not imported yet").count()).toBe(1);
    await page.getByRole("button", { name: "Add File" }).click();
    await expect.poll(() => queueRows(page)).toEqual([
      ["a.csv/in/a.csv", "Loaded", "Ready"],
      ["b.xlsx/in/b.xlsx", "Loaded", "Ready"],
    ]);
    expect(await page.getByRole("heading", { name: "Queue (2)" }).count()).toBe(1);
    expect(await page.locator("tbody tr").evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.totalRows))).toEqual(["12", "3"]);
    expect(await standIn.callsTo("plugin:dialog|open")).toEqual([
      { multiple: true, filters: [{ name: "Excel Files", extensions: ["xlsx", "xls", "csv"] }] },
    ]);
    expect(await standIn.callsTo("read_excel")).toEqual([{ path: "/in/a.csv" }, { path: "/in/b.xlsx" }]);
    expect(await standIn.listenerCount("excel-error")).toBe(0);
    expect(problems).toEqual([]);
  });

  it("shows the overlay while dragging, hides it on leave, and imports a dropped folder", async () => {
    const { page, standIn } = await open({
        scan_directory: { ok: ["/drop/x.csv", "/drop/deep/y.csv"] },
        read_excel: [readOf("/drop/x.csv", 2), readOf("/drop/deep/y.csv", 4)],
    });
    await expect.poll(() => standIn.listenerCount("ll://drop")).toBe(1);
    const overlay = page.getByText("We'll automatically extract all Excel and CSV files");

    await standIn.emit("ll://drag-enter", { paths: ["/drop"], position: { x: 10, y: 10 } });
    await expect.poll(() => overlay.isVisible()).toBe(true);
    expect(await page.getByRole("heading", { name: "Drop files or folders here" }).isVisible()).toBe(true);
    await standIn.emit("ll://drag-leave");
    await expect.poll(() => overlay.count()).toBe(0);

    await standIn.emit("ll://drag-over", { position: { x: 20, y: 20 } });
    await expect.poll(() => overlay.isVisible()).toBe(true);
    await standIn.emit("ll://drop", { paths: ["/drop"], position: { x: 20, y: 20 } });
    await expect.poll(() => overlay.count()).toBe(0);
    await expect.poll(() => queueRows(page)).toEqual([
      ["x.csv/drop/x.csv", "Loaded", "Ready"],
      ["y.csv/drop/deep/y.csv", "Loaded", "Ready"],
    ]);
    expect(await standIn.callsTo("scan_directory")).toEqual([{ path: "/drop" }]);
  });

  it("a workbook that cannot be opened ends as Error after its box", async () => {
    const broken = "/in/<i>broken&amp;.xlsx";
    const reason = "Failed to open workbook: Zip error: invalid Zip archive";
    const { page, standIn } = await open({
        "plugin:dialog|open": { ok: ["/in"] },
        scan_directory: { ok: [broken, "/in/fine.csv"] },
        read_excel: [{ ok: null, emits: [["excel-error", reason]] }, readOf("/in/fine.csv", 1)],
    });
    await page.getByRole("button", { name: "Add Folder" }).click();
    await expect.poll(() => queueRows(page)).toEqual([
      [`<i>broken&amp;.xlsx${broken}`, "Loading...", "Error"],
      ["fine.csv/in/fine.csv", "Loaded", "Ready"],
    ]);
    expect(await standIn.callsTo("plugin:dialog|message")).toEqual([
      { message: `Failed to read file: ${broken}\n${reason}`, title: "Import Error", kind: "error" },
    ]);
    expect(await page.locator("tbody i").count()).toBe(0);
  });
  it("keeps a long file name inside its column, clear of the size, status and trash button", async () => {
    const path = `/in/${"quarterly_report_northern_region_".repeat(6)}.xlsx`;
    const { page } = await open({
      "plugin:dialog|open": { ok: [path] },
      scan_directory: { ok: [path] },
      read_excel: readOf(path, 2),
    });
    await page.getByRole("button", { name: "Add File" }).click();
    await page.getByText("Ready", { exact: true }).waitFor();
    // The name's box stays in its column; its text must fit the box or be clipped to it.
    const spills = await page.locator("tbody tr td:first-child > div").first().evaluate(
      (name) => name.scrollWidth > name.clientWidth && getComputedStyle(name).overflowX === "visible",
    );
    expect(spills).toBe(false);
    expect(await page.getByRole("button", { name: /^Remove / }).isVisible()).toBe(true);
  });
});
