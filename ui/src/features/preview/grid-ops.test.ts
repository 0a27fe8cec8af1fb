import { describe, expect, it } from "vitest";
import type { Row, SheetData, StyleRow } from "../../model/records";
import {
  copyText,
  deleteColumn,
  deleteRow,
  editLogDetails,
  insertColumn,
  insertRow,
  loadSheet,
  nextSortDirection,
  rangeOf,
  sortRows,
  storeSheet,
  type SortState,
  type WorkingSheet,
} from "./grid-ops";

const red = { backgroundColor: "#FF0000" };

function sheetOf(columns: Row, data: Row[], styles: StyleRow[] = []): WorkingSheet {
  return { columns, data, styles };
}

describe("loading a sheet", () => {
  it("gives the placeholder lists to a sheet without any", () => {
    const s = loadSheet({ name: "Sheet 1", columns: [], data: [], total_rows: 0 });
    expect(s.columns).toEqual(["A", "B", "C"]);
    expect(s.data).toEqual([["", "", ""], ["", "", ""]]);
    expect(s.styles).toHaveLength(10);
    expect(s.styles[0]).toEqual([{}, {}, {}]);
  });

  it("uses the cached sheet's own lists and writes edits back into it", () => {
    const cached: SheetData = { name: "S", columns: ["x"], data: [[1]], styles: [[{}], [{}]], total_rows: 1 };
    const s = loadSheet(cached);
    expect(s.data).toBe(cached.data);
    const edited = insertColumn(s, 1);
    storeSheet(cached, edited);
    expect(cached.columns).toEqual(["x", "New Col 2"]);
    expect(cached.sourceColumns).toEqual([0, null]);
  });
});

describe("sorting", () => {
  it("goes asc, desc, asc and moves each row's styles with it", () => {
    let sheet = sheetOf(["n"], [["b"], ["10"], ["B"], ["9"], [null], ["a"]], [[{}], [red], [], [], [], [], []]);
    let sort: SortState | null = null;
    const seen: string[][] = [];
    for (let i = 0; i < 3; i++) {
      const direction = nextSortDirection(sort, 0);
      sheet = sortRows(sheet, 0, direction);
      sort = { column: 0, direction };
      seen.push([direction, ...sheet.data.map((r) => String(r[0]))]);
    }
    expect(seen).toEqual([
      ["asc", "null", "10", "9", "a", "b", "B"],
      ["desc", "b", "B", "a", "9", "10", "null"],
      ["asc", "null", "10", "9", "a", "b", "B"],
    ]);
    // "b" was first and red: it stays red wherever it goes, and the header keeps its row.
    expect(sheet.styles[sheet.data.findIndex((r) => r[0] === "b") + 1][0]).toBe(red);
    expect(sheet.styles[0]).toEqual([{}]);
  });

  it("a sort on another column starts ascending", () => {
    expect(nextSortDirection({ column: 1, direction: "asc" }, 0)).toBe("asc");
    expect(nextSortDirection({ column: 0, direction: "desc" }, 0)).toBe("asc");
  });
});

describe("rows and columns", () => {
  const base = () => sheetOf(["a", "b", "c"], [[1, 2, 3], [4]], [[{}, {}, red], [red], []]);

  it("inserts rows above, below and past the end, with their style rows", () => {
    const cases: Array<[string, number, Row[]]> = [
      ["above the first", 0, [["", "", ""], [1, 2, 3], [4]]],
      ["below the first", 1, [[1, 2, 3], ["", "", ""], [4]]],
      ["from a blank row", 7, [[1, 2, 3], [4], ["", "", ""]]],
    ];
    for (const [name, position, data] of cases) {
      const s = insertRow(base(), position);
      expect(s.data, name).toEqual(data);
      const at = Math.min(position, 2) + 1;
      expect(s.styles[at], name).toEqual([]);
      expect(s.styles[0], name).toEqual([{}, {}, red]);
    }
  });

  it("names inserted columns by the count before them and keeps short rows short", () => {
    const once = insertColumn(base(), 3);
    expect(once.columns).toEqual(["a", "b", "c", "New Col 4"]);
    expect(once.data).toEqual([[1, 2, 3, ""], [4, ""]]);
    const twice = insertColumn(once, 0);
    expect(twice.columns).toEqual(["New Col 5", "a", "b", "c", "New Col 4"]);
    expect(twice.styles[0]).toEqual([{}, {}, {}, red, {}]);
    expect(twice.styles[2]).toEqual([{}]);
  });

  it("deletes a row with its styles, and nothing for the header or a blank row", () => {
    const s = base();
    expect(deleteRow(s, -1)).toBe(s);
    expect(deleteRow(s, 2)).toBe(s);
    const gone = deleteRow(s, 0);
    expect(gone.data).toEqual([[4]]);
    expect(gone.styles).toEqual([[{}, {}, red], []]);
  });

  it("deletes a column from names, cells and styles", () => {
    const s = deleteColumn(base(), 0);
    expect(s.columns).toEqual(["b", "c"]);
    expect(s.data).toEqual([[2, 3], []]);
    expect(s.styles).toEqual([[{}, red], [], []]);
  });

  it("tracks where each column came from through inserts and deletes", () => {
    let s = base();
    expect(s.sourceColumns).toBeUndefined();
    s = insertColumn(s, 1);
    expect(s.sourceColumns).toEqual([0, null, 1, 2]);
    s = deleteColumn(s, 0);
    s = insertColumn(s, 3);
    expect(s.sourceColumns).toEqual([null, 1, 2, null]);
    expect(deleteColumn(s, 2).sourceColumns).toEqual([null, 1, null]);
  });
});

describe("copying", () => {
  const data: Row[] = [[0, "x"], [true, null, "z"], ["only"]];

  it.each([
    ["header to row 1", { row: -1, col: 0 }, { row: 1, col: 1 }, "0\tx\ntrue\t"],
    ["either end first", { row: 1, col: 1 }, { row: -1, col: 0 }, "0\tx\ntrue\t"],
    ["past a row's end", { row: 2, col: 0 }, { row: 2, col: 2 }, "only\t\t"],
    ["one cell", { row: 0, col: 0 }, { row: 0, col: 0 }, "0"],
    ["header alone", { row: -1, col: 0 }, { row: -1, col: 1 }, ""],
  ])("%s", (_, a, b, text) => {
    expect(copyText(data, rangeOf(a, b))).toBe(text);
  });
});

describe("log texts", () => {
  it("quotes both texts of an edit", () => {
    expect(editLogDetails("Sheet1", 0, "Qty", "", "x")).toBe('Sheet: Sheet1, Row 1, Col Qty | "" -> "x"');
    expect(editLogDetails("S", 4, 7, "11", "12")).toBe('Sheet: S, Row 5, Col 7 | "11" -> "12"');
  });
});
