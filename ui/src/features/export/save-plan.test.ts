import { describe, expect, it } from "vitest";
import type { FileData, PreviewData, QueueItem, SharedData, SheetData } from "../../model/records";
import { optionLabel } from "./options";
import { failureText, fileStem, hasRowsPastWindow, outputPath, planSheets, progressPercent } from "./save-plan";

describe("outputPath", () => {
  const cases: Array<[name: string, index: number, queued: number, format: string, want: string]> = [
    ["Book1.xlsx", 0, 1, "csv", "/out/Book1_export.csv"],
    ["report.final.xlsx", 0, 1, "xlsx", "/out/report.final_export.xlsx"],
    [".hidden", 0, 1, "json", "/out/_export.json"],
    ["noext", 0, 1, "md", "/out/noext_export.md"],
    ["trailing.", 0, 1, "md", "/out/trailing._export.md"],
    ["a.csv", 0, 2, "txt", "/out/a_export_1.txt"],
    ["b.xlsx", 1, 2, "txt", "/out/b_export_2.txt"],
    ["people.csv", 0, 1, "vcard", "/out/people_export.vcf"],
    ["Book1.xlsx", 0, 1, "pdf", "/out/Book1_export.pdf"],
  ];
  it.each(cases)("%s at %i of %i as %s", (name, index, queued, format, want) => {
    expect(outputPath("/out", name, index, queued, format)).toBe(want);
  });

  it("removes only an extension that holds no slash", () => {
    expect(fileStem("dir.v2/file")).toBe("dir.v2/file");
  });
});

describe("progressPercent", () => {
  const cases: Array<[payload: unknown, want: number | null]> = [
    [{ current: 1, total: 3, percentage: 33.333 }, 33],
    [{ percentage: 49.5 }, 50],
    [{ percentage: 0.49 }, 0],
    [{ percentage: 100.4 }, 100],
    [{ percentage: 250 }, 100],
    [{ percentage: "50" }, null],
    [{ percentage: Number.NaN }, null],
    [null, null],
  ];
  it.each(cases)("%j gives %s", (payload, want) => {
    expect(progressPercent(payload)).toBe(want);
  });
});

describe("labels and failure texts", () => {
  it.each([
    ["skipDuplicates", "Skip Duplicates"],
    ["includeHeader", "Include Header"],
    ["autoSizeColumns", "Auto Size Columns"],
  ])("%s is labelled %s", (key, want) => expect(optionLabel(key)).toBe(want));

  it.each<[unknown, string]>([
    ["Failed to create directory: denied", "Failed to create directory: denied"],
    [new TypeError("x is undefined"), "TypeError: x is undefined"],
    [42, "42"],
  ])("%s reads as %s", (error, want) => expect(failureText(error)).toBe(want));
});

function entry(id: string, name: string, path: string): QueueItem {
  return { id, name, path, size: "Loaded", status: "Ready" };
}

function sheet(name: string, columns: SheetData["columns"], data: SheetData["data"], extra: Partial<SheetData> = {}): SheetData {
  return { name, columns, data, total_rows: data.length + 1, ...extra };
}

describe("planSheets", () => {
  const shownSheets = [
    sheet("First", ["A", "B"], [[1, 2]], { styles: [[{ fontWeight: "bold" }]] }),
    sheet("Second", ["N", 7], [[true, null], [0.1 + 0.2, "x"]], { total_rows: 1200 }),
  ];
  const shared: SharedData = {
    columns: ["A", "B"],
    tableData: [[1, 2]],
    cellStyles: [],
    fileName: "same.csv",
    fileId: "id-shown",
    filePath: "/in/shown/same.csv",
    sheets: shownSheets,
  };
  const preview: PreviewData = {
    columns: ["N", "New Col", 7],
    tableData: [[11, "", false]],
    cellStyles: [[], [{ color: "#FF0000" }]],
    activeSheet: "Second",
    fileId: "id-shown",
    sourceColumns: [0, null, 1],
  };
  const otherFile: FileData = {
    fileName: "same.csv",
    sheets: [sheet("Data", ["C"], [[null], [3]], { sourceColumns: [0] }), sheet("More", [], [])],
  };
  const cache = { current: new Map([["/in/other/same.csv", otherFile]]) };

  it("takes the shown file's working sheet from the preview, every cell as text", () => {
    const planned = planSheets(entry("id-shown", "same.csv", "/in/shown/same.csv"), shared, preview, cache);
    expect(planned.map((p) => p.sheet)).toEqual([
      { name: "First", is_active: false, rows: [["A", "B"], ["1", "2"]], cellStyles: [[{ fontWeight: "bold" }]] },
      {
        name: "Second",
        is_active: true,
        rows: [["N", "New Col", "7"], ["11", "", "false"]],
        cellStyles: preview.cellStyles,
        sourceColumns: [0, null, 1],
      },
    ]);
    expect(planned.map((p) => p.totalRows)).toEqual([2, 1200]);
  });

  it("takes a file of the same name from its own cache entry, first sheet active", () => {
    const planned = planSheets(entry("id-other", "same.csv", "/in/other/same.csv"), shared, preview, cache);
    expect(planned.map((p) => p.sheet)).toEqual([
      { name: "Data", is_active: true, rows: [["C"], [""], ["3"]], cellStyles: null, sourceColumns: [0] },
      { name: "More", is_active: false, rows: [[]], cellStyles: null },
    ]);
  });

  it("ignores a preview taken from another file and uses the shown grid", () => {
    const stale = { ...preview, fileId: "id-other" };
    const planned = planSheets(entry("id-shown", "same.csv", "/in/shown/same.csv"), shared, stale, cache);
    expect(planned[0].sheet).toMatchObject({ is_active: true, rows: [["A", "B"], ["1", "2"]] });
    expect(planned[1].sheet.is_active).toBe(false);
  });

  it("has nothing for a file without cache entry", () => {
    expect(planSheets(entry("id-x", "gone.xlsx", "/in/gone.xlsx"), shared, preview, cache)).toEqual([]);
  });

  it("tells when a sheet is taller than the rows the page was sent", () => {
    const tall = (totalRows: number) => ({ sheet: { name: "S", is_active: true, rows: [], cellStyles: null }, totalRows });
    expect(hasRowsPastWindow([tall(3), tall(500)])).toBe(false);
    expect(hasRowsPastWindow([tall(3), tall(501)])).toBe(true);
  });
});
