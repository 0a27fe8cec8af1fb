import { describe, expect, it } from "vitest";
import type { FilesCache, SheetData } from "../model/records";
import { applySheetChunk, applySheetMeta } from "./sheet-cache";

const bold = { fontWeight: "bold" };
const red = { color: "#FF0000" };

function cacheWith(path: string, ...sheets: string[]): FilesCache {
  const cache: FilesCache = { current: new Map() };
  cache.current.set(path, { fileName: "a.xlsx", sheets: [] });
  for (const name of sheets) applySheetMeta(cache, { file_path: path, sheet_name: name, total_rows: 7 });
  return cache;
}

const sheetOf = (cache: FilesCache, index = 0): SheetData => cache.current.get("/a.xlsx")!.sheets[index];

describe("sheet-meta", () => {
  it("appends an empty sheet to a cached file, in arrival order, and ignores other paths", () => {
    const cache = cacheWith("/a.xlsx", "One", "Two");
    applySheetMeta(cache, { file_path: "/other.xlsx", sheet_name: "X", total_rows: 1 });
    expect(cache.current.get("/a.xlsx")!.sheets).toEqual([
      { name: "One", columns: [], data: [], styles: [], total_rows: 7 },
      { name: "Two", columns: [], data: [], styles: [], total_rows: 7 },
    ]);
    expect(cache.current.has("/other.xlsx")).toBe(false);
  });
});

describe("sheet-chunk", () => {
  const cases: Array<{
    name: string;
    chunks: Array<{ data: unknown; styles: unknown }>;
    want: Pick<SheetData, "columns" | "data" | "styles">;
  }> = [
    {
      name: "first row becomes the column names, its styles row 0",
      chunks: [{ data: [["Name", "Qty"], ["a", 1], ["b", 2]], styles: [[bold, bold], [red, {}], [{}, {}]] }],
      want: { columns: ["Name", "Qty"], data: [["a", 1], ["b", 2]], styles: [[bold, bold], [red, {}], [{}, {}]] },
    },
    {
      name: "header-only chunk",
      chunks: [{ data: [["Name", "Qty"]], styles: [[bold, {}]] }],
      want: { columns: ["Name", "Qty"], data: [], styles: [[bold, {}]] },
    },
    {
      name: "empty chunk",
      chunks: [{ data: [], styles: [] }],
      want: { columns: [], data: [], styles: [] },
    },
    {
      name: "styles null",
      chunks: [{ data: [["Name"], ["a"]], styles: null }],
      want: { columns: ["Name"], data: [["a"]], styles: [] },
    },
    {
      name: "a later chunk only appends",
      chunks: [
        { data: [["Name"], ["a"]], styles: null },
        { data: [["b"], ["c"]], styles: [[red], [{}]] },
      ],
      want: { columns: ["Name"], data: [["a"], ["b"], ["c"]], styles: [[red], [{}]] },
    },
    {
      name: "an empty first chunk leaves the next chunk's first row as the names",
      chunks: [
        { data: [], styles: null },
        { data: [["Name"], ["a"]], styles: null },
      ],
      want: { columns: ["Name"], data: [["a"]], styles: [] },
    },
  ];

  it.each(cases)("$name", ({ chunks, want }) => {
    const cache = cacheWith("/a.xlsx", "Sheet1");
    for (const { data, styles } of chunks) {
      applySheetChunk(cache, { file_path: "/a.xlsx", sheet_name: "Sheet1", data, styles, is_last: true });
    }
    const { columns, data, styles } = sheetOf(cache);
    expect({ columns, data, styles }).toEqual(want);
  });

  it("fills the first sheet of that name and ignores unknown paths, sheets and malformed payloads", () => {
    const cache = cacheWith("/a.xlsx", "Dup", "Dup");
    const chunk = { data: [["Name"], ["a"]], styles: null, is_last: true };
    applySheetChunk(cache, { file_path: "/a.xlsx", sheet_name: "Dup", ...chunk });
    applySheetChunk(cache, { file_path: "/a.xlsx", sheet_name: "Missing", ...chunk });
    applySheetChunk(cache, { file_path: "/b.xlsx", sheet_name: "Dup", ...chunk });
    applySheetChunk(cache, null);
    applySheetChunk(cache, { file_path: "/a.xlsx", sheet_name: "Dup", data: "rows", styles: 5 });
    expect(sheetOf(cache, 0).columns).toEqual(["Name"]);
    expect(sheetOf(cache, 0).data).toEqual([["a"]]);
    expect(sheetOf(cache, 1)).toMatchObject({ columns: [], data: [], styles: [] });
    expect([...cache.current.keys()]).toEqual(["/a.xlsx"]);
  });
});
