import { describe, expect, it } from "vitest";
import type { CellStyle, StyleRow } from "../../../model/records";
import { applyCellStyle, currentCellStyle, type StyleChange, type StyleSelection } from "./apply-cell-style";

const GREY = "1px solid #6b7280";
const one: StyleSelection = { cell: { row: 0, col: 0 }, range: null };
// Data rows 0..1, columns 0..2, given from its bottom-right end.
const twoByThree: StyleSelection = { cell: { row: 1, col: 2 }, range: { start: { row: 1, col: 2 }, end: { row: 0, col: 0 } } };

/** The border keys each cell of the range got, one letter per side (t, b, l, r), "*" for `border`. */
function sides(rows: StyleRow[], selection: StyleSelection): string[][] {
  const cells = selection.range ? [selection.range.start, selection.range.end] : [selection.cell];
  const top = Math.min(...cells.map((c) => c.row));
  const bottom = Math.max(...cells.map((c) => c.row));
  const right = Math.max(...cells.map((c) => c.col));
  const out: string[][] = [];
  for (let row = top; row <= bottom; row++) {
    const line: string[] = [];
    for (let col = 0; col <= right; col++) {
      const style = rows[row + 1]?.[col] ?? {};
      line.push(
        [
          style.border ? "*" : "",
          style.borderTop ? "t" : "",
          style.borderBottom ? "b" : "",
          style.borderLeft ? "l" : "",
          style.borderRight ? "r" : "",
        ].join(""),
      );
    }
    out.push(line);
  }
  return out;
}

describe("applyCellStyle borders", () => {
  it.each<[string, StyleSelection, StyleChange, string[][]]>([
    ["all on one cell", one, { borderType: "all" }, [["*tblr"]]],
    ["outside on one cell", one, { borderType: "outside" }, [["tblr"]]],
    ["inside on one cell", one, { borderType: "inside" }, [[""]]],
    ["none on one cell", one, { borderType: "none" }, [[""]]],
    ["all on 2x3", twoByThree, { borderType: "all" }, [["*tblr", "*tblr", "*tblr"], ["*tblr", "*tblr", "*tblr"]]],
    ["outside on 2x3", twoByThree, { borderType: "outside" }, [["tl", "t", "tr"], ["bl", "b", "br"]]],
    ["inside on 2x3", twoByThree, { borderType: "inside" }, [["br", "blr", "bl"], ["tr", "tlr", "tl"]]],
    ["none on 2x3", twoByThree, { borderType: "none" }, [["", "", ""], ["", "", ""]]],
  ])("%s", (_name, selection, change, want) => {
    const rows = applyCellStyle([], selection, change, "#6b7280");
    expect(sides(rows, selection)).toEqual(want);
    if (want[0][0] !== "") {
      expect(rows[1][0].borderTop ?? rows[1][0].borderBottom ?? rows[1][0].borderRight).toBe(GREY);
    }
  });

  it("keeps other keys and sides: outside after inside adds to it, none removes all five", () => {
    const inside = applyCellStyle([[], [{ color: "#ef4444" }]], twoByThree, { borderType: "inside" }, "#000000");
    const both = applyCellStyle(inside, twoByThree, { borderType: "outside" }, "#000000");
    expect(sides(both, twoByThree)).toEqual([["tblr", "tblr", "tblr"], ["tblr", "tblr", "tblr"]]);
    const none = applyCellStyle(both, twoByThree, { borderType: "none" }, "#000000");
    expect(none[1][0]).toEqual({ color: "#ef4444" });
  });

  it("recolours present border keys only", () => {
    const start: StyleRow[] = [[], [{ borderTop: GREY, border: GREY }, { color: "#000000" }]];
    const rows = applyCellStyle(start, { cell: { row: 0, col: 0 }, range: { start: { row: 0, col: 0 }, end: { row: 0, col: 1 } } }, { borderColor: "#ef4444" }, "#6b7280");
    expect(rows[1]).toEqual([{ borderTop: "1px solid #ef4444", border: "1px solid #ef4444" }, { color: "#000000" }]);
  });
});

describe("applyCellStyle keys", () => {
  const apply = (start: CellStyle, change: StyleChange) => applyCellStyle([[], [start]], one, change, "#6b7280")[1][0];

  it.each<[string, CellStyle, StyleChange, CellStyle]>([
    ["bold", {}, { fontWeight: "bold" }, { fontWeight: "bold" }],
    ["bold again", { fontWeight: "bold" }, { fontWeight: "bold" }, { fontWeight: "normal" }],
    ["bold on normal", { fontWeight: "normal" }, { fontWeight: "bold" }, { fontWeight: "bold" }],
    ["italic again", { fontStyle: "italic" }, { fontStyle: "italic" }, { fontStyle: "normal" }],
    ["underline again", { textDecoration: "underline" }, { textDecoration: "underline" }, { textDecoration: "none" }],
    ["same fill again", { backgroundColor: "#ef4444" }, { backgroundColor: "#ef4444" }, {}],
    ["other fill", { backgroundColor: "#ef4444" }, { backgroundColor: "transparent" }, { backgroundColor: "transparent" }],
    ["same size again", { fontSize: "12px" }, { fontSize: "12px" }, {}],
    ["a point size from a workbook is replaced", { fontSize: 12 }, { fontSize: "12px" }, { fontSize: "12px" }],
    ["same alignment again", { textAlign: "center" }, { textAlign: "center" }, {}],
    ["a hex text kept as typed", {}, { color: "#12AB3z" }, { color: "#12AB3z" }],
    ["keys it does not change stay", { strikethrough: true, fontFamily: "Calibri" }, { color: "#000000" }, { strikethrough: true, fontFamily: "Calibri", color: "#000000" }],
  ])("%s", (_name, start, change, want) => {
    expect(apply(start, change)).toEqual(want);
  });

  it("judges each cell by itself", () => {
    const start: StyleRow[] = [[{ fontWeight: "bold" }, {}]];
    const header: StyleSelection = { cell: { row: -1, col: 0 }, range: { start: { row: -1, col: 0 }, end: { row: -1, col: 1 } } };
    expect(applyCellStyle(start, header, { fontWeight: "bold" }, "#000000")[0]).toEqual([{ fontWeight: "normal" }, { fontWeight: "bold" }]);
  });

  it("creates missing style rows and entries empty and leaves the given rows as they were", () => {
    const start: StyleRow[] = [[{ color: "#000000" }]];
    const rows = applyCellStyle(start, { cell: { row: 2, col: 2 }, range: null }, { textAlign: "right" }, "#000000");
    expect(rows).toEqual([[{ color: "#000000" }], [], [], [{}, {}, { textAlign: "right" }]]);
    expect(rows[0]).toBe(start[0]);
    expect(start).toEqual([[{ color: "#000000" }]]);
  });
});

describe("currentCellStyle", () => {
  const rows: StyleRow[] = [[{ fontWeight: "bold" }], [{}, { color: "#ef4444" }]];
  it.each([
    [{ row: -1, col: 0 }, { fontWeight: "bold" }],
    [{ row: 0, col: 1 }, { color: "#ef4444" }],
    [{ row: 5, col: 0 }, {}],
    [{ row: 0, col: 9 }, {}],
  ])("%j", (cell, want) => {
    expect(currentCellStyle(rows, cell)).toEqual(want);
  });
});
