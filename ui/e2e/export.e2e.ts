import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, servePageForFile } from "./harness";
import type { Answers, Envelope } from "./native-stand-in";

const served = servePageForFile({ beforeAll, afterAll });
const scratch = mkdtempSync(join(tmpdir(), "ll-export-e2e-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const header = ["id", "name", "city"];

function readOf(path: string, rows: unknown[][]): Envelope {
  return {
    ok: null,
    emits: [
      ["sheet-meta", { file_path: path, sheet_name: "Data", total_rows: rows.length }],
      ["sheet-chunk", { file_path: path, sheet_name: "Data", data: rows, styles: null, is_last: true }],
      ["file-done", path],
    ],
  };
}

const desktop: Answers = {
  "plugin:path|resolve_directory": { ok: "/home/me/Desktop" },
  "plugin:path|join": { ok: "/home/me/Desktop/Tarnwheel_ldgr_Exports" },
};

const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });
// The preview's pager has a Next of its own.
const footerButton = (page: Page, name: string) => page.locator("footer").getByRole("button", { name, exact: true });

async function importAndOpenExport(page: Page, files: number): Promise<void> {
  await button(page, "Add File").click();
  await expect.poll(() => page.getByText("Ready", { exact: true }).count()).toBe(files);
  await footerButton(page, "Next").click();
  await footerButton(page, "Next").click();
  await page.getByText("Select Columns to Export").waitFor();
}

describe("export screen in chromium", () => {
  it("saves every queued file with the chosen format, options and columns, showing the progress", async () => {
    const { page, standIn, problems } = await openPage(served.browser(), served.origin(), "/", {
      answers: {
        ...desktop,
        "plugin:dialog|open": { ok: ["/in/sales.csv", "/in/more.csv"] },
        scan_directory: [{ ok: ["/in/sales.csv"] }, { ok: ["/in/more.csv"] }],
        read_excel: [
          readOf("/in/sales.csv", [header, [1, "Ann", "Oslo"], [2, "Bo", true]]),
          readOf("/in/more.csv", [header, [3, "Cy", null]]),
        ],
        export_preview_data: {
          ok: null,
          emits: [["export-progress", { current: 2, total: 5, percentage: 40.4 }]],
          delayMs: 1200,
        },
        "plugin:opener|reveal_item_in_dir": { ok: null },
      },
    });
    await importAndOpenExport(page, 2);
    await expect.poll(() => page.getByRole("textbox", { name: "Destination Folder" }).inputValue()).toBe(
      "/home/me/Desktop/Tarnwheel_ldgr_Exports",
    );
    await button(page, /^CSV/).click();
    await page.getByRole("checkbox", { name: "Skip Duplicates" }).click();
    await page.getByRole("checkbox", { name: "name" }).click();
    await footerButton(page, "Save").click();

    await page.getByText("40% Complete").waitFor();
    expect(await footerButton(page, "Save").isDisabled()).toBe(true);
    await page.getByText("Successfully exported 2 file(s)!").waitFor();
    expect(await page.getByText("Exporting Data...").count()).toBe(0);

    const exports = await standIn.callsTo("export_preview_data");
    expect(exports).toEqual([
      {
        sheets: [
          {
            name: "Data",
            is_active: true,
            rows: [header, ["1", "Ann", "Oslo"], ["2", "Bo", "true"]],
            cellStyles: expect.anything(),
          },
        ],
        destinationPath: "/home/me/Desktop/Tarnwheel_ldgr_Exports/sales_export_1.csv",
        format: "csv",
        options: {
          skipDuplicates: true,
          skipEmptyRows: true,
          skipEmptyColumns: false,
          includeHeader: true,
          freezeHeader: false,
          autoSizeColumns: true,
        },
        columnsToInclude: [0, 2],
        sourcePath: "/in/sales.csv",
      },
      expect.objectContaining({
        sheets: [{ name: "Data", is_active: true, rows: [header, ["3", "Cy", ""]], cellStyles: null }],
        destinationPath: "/home/me/Desktop/Tarnwheel_ldgr_Exports/more_export_2.csv",
        sourcePath: "/in/more.csv",
      }),
    ]);
    expect(await standIn.callsTo("plugin:opener|reveal_item_in_dir")).toEqual([
      { path: "/home/me/Desktop/Tarnwheel_ldgr_Exports/more_export_2.csv" },
    ]);
    expect(problems).toEqual([]);
  });

  it("composes the PDF in the page with the bundled fonts and stores its bytes", async () => {
    const { page, standIn, problems } = await openPage(served.browser(), served.origin(), "/", {
      answers: {
        ...desktop,
        "plugin:dialog|open": { ok: ["/in/greek.csv"] },
        scan_directory: { ok: ["/in/greek.csv"] },
        read_excel: readOf("/in/greek.csv", [["word", "Слово"], ["Καλημέρα", "Привет"]]),
        save_pdf_file: { ok: null },
      },
    });
    await importAndOpenExport(page, 1);
    await footerButton(page, "Save").click();
    await page.getByText("Successfully exported 1 file(s)!").waitFor();
    const [stored] = await standIn.callsTo("save_pdf_file");
    expect(stored.path).toBe("/home/me/Desktop/Tarnwheel_ldgr_Exports/greek_export.pdf");
    const file = join(scratch, "greek.pdf");
    writeFileSync(file, Uint8Array.from(stored.data as number[]));
    const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" });
    for (const word of ["Sheet: Data", "Слово", "Καλημέρα", "Привет"]) expect(text).toContain(word);
    expect(execFileSync("pdffonts", [file], { encoding: "utf8" })).toContain("Roboto-Regular");
    expect(problems).toEqual([]);
  });
});
