import { describe, expect, it, vi } from "vitest";
import type { Row, SheetData } from "../../../model/records";
import { FormulaWorkbook } from "./formula-workbook";
import { evaluateCell, refillWorkbook, refreshActiveSheet } from "./formula-sheets";

function sheet(name: string, columns: Row, data: Row[]): SheetData {
  return { name, columns, data, total_rows: data.length };
}

const other = sheet("Other Sheet", ["K", "V"], [["k1", 10], ["k2", 20]]);

/** One formula put in C2 of a Name/Qty sheet whose B2 and B3 hold 3 and 4. */
function showFormula(formula: string, rows: Row[] = [["a", 3], ["b", 4]]): string {
  const workbook = new FormulaWorkbook();
  const data = rows.map((row) => [...row]);
  data[0][2] = formula;
  refillWorkbook(workbook, [sheet("Data", ["Name", "Qty"], data), other]);
  return evaluateCell(workbook, "Data", formula, 0, 2);
}

describe("FormulaWorkbook values", () => {
  it.each([
    ["=B2+B3", "7"],
    ["=B1", "Qty"],
    ["=A2", "a"],
    ["=D2", ""],
    ["=B2=3", "true"],
    ["=B2/8", "0.375"],
    ["=1/0", "#DIV/0!"],
    ["=NOSUCH(1)", "#NAME?"],
    ["=1+", "#ERROR!"],
    ["=", "#ERROR!"],
    ["=C2", "#REF!"],
    ["='Other Sheet'!B3", "20"],
    ["=SUM('Other Sheet'!B:B)", "30"],
    ["=Missing!A1", "#REF!"],
    ["=SUM(B:B)", "7"],
    // Blank cells counted only within the sheet: the whole column is not 1,048,576 rows.
    ['=COUNTIF(A:A,"")', "0"],
    ['=COUNTIF(1:1,"")', "0"],
    ['=REPT("ab",3)', "ababab"],
    ['=REPT("x",100000)', "#VALUE!"],
    ['=REPT("x",1000000000)', "#VALUE!"],
    ['=REPT(REPT("x",30000),30000)', "#VALUE!"],
    ['=LEN(REPT("x",32767))', "32767"],
    ['=REPT("x",20000)&REPT("y",20000)', "#VALUE!"],
    ["=SUM(MUNIT(100000))", "#VALUE!"],
    ["=ROMAN(1000000000000)", "#VALUE!"],
    ["=WORKDAY(1,1000000000000)", "#NUM!"],
    ['=BASE(1,2,1000000000)', "#NUM!"],
    ['=WEBSERVICE("http://127.0.0.1/")', "#N/A"],
  ])("%s shows %j", (formula, shown) => {
    const fetchSpy = vi.fn();
    vi.stubGlobal("fetch", fetchSpy);
    try {
      expect(showFormula(formula)).toBe(shown);
      expect(fetchSpy).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows texts that are no formulas as they are", () => {
    const workbook = new FormulaWorkbook();
    expect(evaluateCell(workbook, "Data", 11.0, 0, 0)).toBe("11");
    expect(evaluateCell(workbook, "Data", null, 0, 0)).toBe("");
    // Without a formula sheet of the active sheet's name, the formula text itself.
    expect(evaluateCell(workbook, "Data", "=1+1", 0, 0)).toBe("=1+1");
  });
});

describe("FormulaWorkbook cycles and errors", () => {
  it.each([
    ["two cells", [["=B2", "=A2"]], ["#REF!", "#REF!"]],
    ["three cells", [["=B2+1", "=C2+1", "=A2+1"]], ["#REF!", "#REF!", "#REF!"]],
    ["a range over itself", [[1, "=SUM(A2:B3)"], [2, 3]], [null, "#REF!"]],
    ["a cell reading a cycle", [["=B2", "=A2", "=A2*2"]], ["#REF!", "#REF!", "#REF!"]],
    ["a cycle behind IFERROR", [["=IFERROR(B2,0)", "=A2"]], ["#REF!", "#REF!"]],
    ["a failed formula read by another", [["=1+", "=A2"]], ["#ERROR!", "#ERROR!"]],
  ])("%s give error values and return", (_name, rows, shown) => {
    const workbook = new FormulaWorkbook();
    refillWorkbook(workbook, [sheet("S", ["A", "B", "C"], rows as Row[])]);
    const row = (rows as Row[])[0];
    shown.forEach((want, col) => {
      if (want !== null) expect(evaluateCell(workbook, "S", row[col], 0, col)).toBe(want);
    });
  });
});

describe("FormulaWorkbook memo", () => {
  const chain = (length: number): Row[] =>
    Array.from({ length }, (_, i) => [i === 0 ? 1 : `=A${i + 1}+1`]);

  it("evaluates a 500-row chain once per cell, asked for from its end", () => {
    const workbook = new FormulaWorkbook();
    refillWorkbook(workbook, [sheet("S", ["N"], chain(500))]);
    expect(evaluateCell(workbook, "S", "=A500+1", 499, 0)).toBe("500");
    expect(workbook.evaluations).toBe(499);
    // Each cell waits at most once for the one before it.
    expect(workbook.attempts).toBeLessThanOrEqual(2 * 499);
    for (let row = 0; row < 500; row++) evaluateCell(workbook, "S", row === 0 ? 1 : "=x", row, 0);
    expect(workbook.evaluations).toBe(499);
  });

  it("sums a column of 150,000 formulas, all waiting at once", { timeout: 30_000 }, () => {
    const workbook = new FormulaWorkbook();
    const rows: Row[] = Array.from({ length: 150_000 }, () => ["=1"]);
    rows[0][1] = "=SUM(A:A)";
    refillWorkbook(workbook, [sheet("S", ["N", "Total"], rows)]);
    expect(evaluateCell(workbook, "S", "=SUM(A:A)", 0, 1)).toBe("150000");
  });

  it("works a long chain out without deep recursion", { timeout: 30_000 }, () => {
    const workbook = new FormulaWorkbook();
    refillWorkbook(workbook, [sheet("S", ["N"], chain(20_000))]);
    expect(evaluateCell(workbook, "S", "=x", 19_999, 0)).toBe("20000");
  });

  it("starts afresh when the active sheet's rows change, and only then", () => {
    const workbook = new FormulaWorkbook();
    const data = chain(3);
    refillWorkbook(workbook, [sheet("S", ["N"], data), other]);
    expect(evaluateCell(workbook, "S", "=x", 2, 0)).toBe("3");
    const counted = workbook.evaluations;
    data[0] = [10];
    // A change the workbook was not given is not seen.
    expect(evaluateCell(workbook, "S", "=x", 2, 0)).toBe("3");
    refreshActiveSheet(workbook, "S", ["N"], data);
    expect(evaluateCell(workbook, "S", "=x", 2, 0)).toBe("12");
    expect(workbook.evaluations).toBe(counted + 2);
    // A name with no formula sheet changes nothing.
    refreshActiveSheet(workbook, "Nowhere", ["N"], [[1]]);
    expect(workbook.sheetNames()).toEqual(["S", "Other Sheet"]);
  });

  it("keeps the other sheets' rows as they were last given", () => {
    const workbook = new FormulaWorkbook();
    refillWorkbook(workbook, [sheet("S", ["N"], [["='Other Sheet'!B2"]]), other]);
    refreshActiveSheet(workbook, "Other Sheet", ["K", "V"], [["k1", 99]]);
    refreshActiveSheet(workbook, "S", ["N"], [["='Other Sheet'!B2"]]);
    expect(evaluateCell(workbook, "S", "='Other Sheet'!B2", 0, 0)).toBe("99");
  });

  it("refills with one empty formula sheet per sheet, in order", () => {
    const workbook = new FormulaWorkbook();
    refillWorkbook(workbook, [sheet("Old", ["A"], [[1]])]);
    refillWorkbook(workbook, [sheet("Empty", ["A"], []), sheet("Two", ["A"], [["=Empty!A1"]])]);
    expect(workbook.sheetNames()).toEqual(["Empty", "Two"]);
    expect(workbook.sheetId("Old")).toBeUndefined();
    // A sheet without data rows gets no content, not even its header row.
    expect(evaluateCell(workbook, "Two", "=Empty!A1", 0, 0)).toBe("");
  });
});

describe("FormulaWorkbook after edits", () => {
  // A small deterministic generator, so a failure repeats.
  function random(seed: number) {
    return () => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  const ROWS = 12;
  const COLS = 4;

  function cellMaker(next: () => number) {
    const pick = <T,>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
    const ref = () => `${pick(["A", "B", "C", "D"])}${1 + Math.floor(next() * (ROWS + 1))}`;
    return (): Row[number] => {
      const kinds = [
        () => Math.floor(next() * 10),
        () => pick(["x", "", null, true]),
        () => `=${ref()}+1`,
        () => `=SUM(${ref()}:${ref()})`,
        () => `=IFERROR(${ref()}*2,"e")`,
        () => `=Other!${ref()}`,
        () => `=${ref()}&"|"`,
        () => `=COUNTIF(${pick(["A", "B"])}:${pick(["C", "D"])},">3")`,
      ];
      return pick(kinds)();
    };
  }

  function shown(workbook: FormulaWorkbook, names: string[]): string[][] {
    return names.map((name) => {
      const sheet = workbook.sheetId(name)!;
      const out: string[] = [];
      for (let row = 0; row <= ROWS; row++)
        for (let col = 0; col < COLS; col++) {
          try {
            out.push(JSON.stringify(workbook.getCellValue({ sheet, row, col })));
          } catch {
            out.push("#ERROR!");
          }
        }
      return out;
    });
  }

  it.each(Array.from({ length: 12 }, (_, i) => [i + 1]))("shows what a fresh workbook shows (seed %i)", (seed) => {
    const next = random(seed);
    const make = cellMaker(next);
    const header = ["A", "B", "C", "D"];
    const grids: Record<string, Row[]> = {
      Data: Array.from({ length: ROWS }, () => Array.from({ length: COLS }, make)),
      Other: Array.from({ length: ROWS }, () => Array.from({ length: COLS }, make)),
    };
    const live = new FormulaWorkbook();
    refillWorkbook(live, Object.entries(grids).map(([name, data]) => sheet(name, header, data)));
    shown(live, ["Data", "Other"]);
    for (let round = 0; round < 30; round++) {
      const name = next() < 0.7 ? "Data" : "Other";
      for (let edit = 0; edit < 1 + Math.floor(next() * 3); edit++) {
        // Rows are replaced, never changed in place, as the grid does.
        const row = Math.floor(next() * ROWS);
        grids[name][row] = [...grids[name][row]];
        grids[name][row][Math.floor(next() * COLS)] = make();
      }
      refreshActiveSheet(live, name, header, grids[name]);
      const fresh = new FormulaWorkbook();
      refillWorkbook(fresh, Object.entries(grids).map(([n, data]) => sheet(n, header, data)));
      expect(shown(live, ["Data", "Other"]), `round ${round}`).toEqual(shown(fresh, ["Data", "Other"]));
    }
  });

  it("recomputes only the cells that depend on an edit", () => {
    const workbook = new FormulaWorkbook();
    const data: Row[] = [[1, "=A2*2"], [5, "=A3*2"], ["=SUM(A2:A3)", "=NOW()"]];
    refillWorkbook(workbook, [sheet("S", ["A", "B"], data)]);
    const showAll = () => data.map((row, r) => row.map((value, c) => evaluateCell(workbook, "S", value, r, c)));
    showAll();
    const before = workbook.evaluations;
    data[0] = [2, data[0][1]];
    refreshActiveSheet(workbook, "S", ["A", "B"], data);
    expect(showAll().slice(0, 3).map((row) => row.slice(0, 2))[0]).toEqual(["2", "4"]);
    // B2 and A4 read A2; NOW() is worked out again on every change; B3 stays.
    expect(workbook.evaluations - before).toBe(3);
  });
});
