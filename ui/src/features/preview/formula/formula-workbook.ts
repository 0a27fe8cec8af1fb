// The preview's formula workbook: named sheets of cell values over the formula engine.
import FormulaParser, { type CellRef, type FormulaError, type RangeRef } from "fast-formula-parser";
import type { CellValue } from "../../../model/records";
import { checkSize, guardFunctions } from "./engine-guards";
import { tuneParser } from "./engine-tuning";

const Errors = FormulaParser.FormulaError;
// What a formula reads from a cell whose formula the engine could not work out.
const ENGINE_FAILURE = new Errors("#ERROR!");

/** An engine error value such as "#DIV/0!". */
export interface FormulaErrorValue {
  error: string;
}

/** A cell's value as the engine gives it. */
export type FormulaValue = null | number | string | boolean | FormulaErrorValue;

/** A cell of a formula sheet: row 0 holds the column names, as in the engine's row 1. */
export interface FormulaCell {
  sheet: number;
  row: number;
  col: number;
}

interface FormulaSheet {
  name: string;
  rows: CellValue[][];
  width: number;
}

// A memo entry: the engine's value, or the failure to give one.
type Memo = { value: unknown } | { failure: string };

export function isFormula(value: unknown): value is string {
  return typeof value === "string" && value.startsWith("=");
}

let functionNamesCache: readonly string[] | undefined;

/** The engine's function names in its own order. */
export function engineFunctionNames(): readonly string[] {
  functionNamesCache ??= new FormulaParser().supportedFunctions();
  return functionNamesCache;
}

/**
 * Sheets of values where texts starting with "=" are formulas. A cell is evaluated at most once
 * per content version (any `setSheetContent`), without recursion: a formula that needs a formula
 * cell not yet known is set aside, the cell is worked out first, and the formula tried again.
 * Not thread-safe; values are recomputed lazily on `getCellValue`.
 */
export class FormulaWorkbook {
  /** Completed evaluations since creation (attempts that had to wait are not counted). */
  evaluations = 0;
  /** Engine parses since creation, including attempts that had to wait for a dependency. */
  attempts = 0;

  private readonly sheets = new Map<number, FormulaSheet>();
  private nextId = 0;
  private memo = new Map<string, Memo>();
  private readonly parser: FormulaParser;
  // Cells whose evaluation has started and not finished: reaching one again is a cycle.
  private readonly started = new Set<string>();
  // Cells found on a cycle: whatever their formula makes of it, they show an error.
  private readonly cyclic = new Set<string>();
  // Formula cells that the attempt under way read before they were known.
  private missing: FormulaCell[] = [];

  constructor() {
    this.parser = new FormulaParser({
      onCell: (ref) => this.readCell(ref),
      onRange: (ref) => this.readRange(ref),
    });
    guardFunctions(this.parser);
    tuneParser(this.parser);
  }

  sheetNames(): string[] {
    return [...this.sheets.values()].map((sheet) => sheet.name);
  }

  sheetId(name: string): number | undefined {
    for (const [id, sheet] of this.sheets) if (sheet.name === name) return id;
    return undefined;
  }

  addSheet(name: string): number {
    const id = this.nextId++;
    this.sheets.set(id, { name, rows: [], width: 0 });
    this.changed();
    return id;
  }

  removeSheet(id: number): void {
    if (this.sheets.delete(id)) this.changed();
  }

  /** Replaces a sheet's cells; the rows are copied, so later changes to them are not seen. */
  setSheetContent(id: number, rows: readonly (readonly CellValue[])[]): void {
    const sheet = this.sheets.get(id);
    if (!sheet) return;
    sheet.rows = rows.map((row) => [...row]);
    sheet.width = sheet.rows.reduce((width, row) => Math.max(width, row.length), 0);
    this.changed();
  }

  functionNames(): readonly string[] {
    return engineFunctionNames();
  }

  /** The value of a cell; throws when the engine cannot give one (a formula it cannot read). */
  getCellValue(cell: FormulaCell): FormulaValue {
    const sheet = this.sheets.get(cell.sheet);
    const raw = sheet?.rows[cell.row]?.[cell.col];
    if (!isFormula(raw)) return raw ?? null;
    const memo = this.evaluate(cell);
    if ("failure" in memo) throw new Error(memo.failure);
    return toFormulaValue(memo.value);
  }

  private changed(): void {
    this.memo = new Map();
  }

  private evaluate(target: FormulaCell): Memo {
    try {
      this.evaluateStack([target]);
    } finally {
      this.started.clear();
      this.cyclic.clear();
    }
    return this.memo.get(keyOf(target)) ?? { failure: "No value" };
  }

  private evaluateStack(stack: FormulaCell[]): void {
    while (stack.length > 0) {
      const cell = stack[stack.length - 1];
      const key = keyOf(cell);
      if (this.memo.has(key)) {
        stack.pop();
        continue;
      }
      this.started.add(key);
      const result = this.attempt(cell);
      if (this.missing.length === 0) {
        this.memo.set(key, this.cyclic.has(key) ? { value: Errors.REF } : result);
        this.started.delete(key);
        this.evaluations++;
        stack.pop();
      } else {
        stack.push(...this.missing);
      }
    }
  }

  private attempt(cell: FormulaCell): Memo {
    const sheet = this.sheets.get(cell.sheet);
    const text = sheet?.rows[cell.row]?.[cell.col];
    this.missing = [];
    this.attempts++;
    if (!sheet || !isFormula(text)) return { value: text ?? null };
    const formula = text.slice(1);
    if (formula.trim() === "") return { failure: "Empty formula" };
    try {
      const value = this.parser.parse(formula, { sheet: sheet.name, row: cell.row + 1, col: cell.col + 1 });
      return { value: checkSize(value) };
    } catch (error) {
      // The engine wraps error values met while parsing (an unknown function's #NAME?).
      if (error instanceof Errors && error.details instanceof Errors && error.details.error !== "#ERROR!") {
        return { value: error.details };
      }
      return { failure: error instanceof Error ? error.message : String(error) };
    }
  }

  private sheetOf(name: string | undefined): [number, FormulaSheet] | undefined {
    if (name === undefined) return undefined;
    let folded: [number, FormulaSheet] | undefined;
    for (const entry of this.sheets) {
      if (entry[1].name === name) return entry;
      if (!folded && entry[1].name.toLowerCase() === name.toLowerCase()) folded = entry;
    }
    return folded;
  }

  private valueAt(id: number, sheet: FormulaSheet, row: number, col: number): unknown {
    const raw = sheet.rows[row]?.[col];
    if (!isFormula(raw)) return raw ?? null;
    const cell = { sheet: id, row, col };
    const key = keyOf(cell);
    const memo = this.memo.get(key);
    if (memo) return "failure" in memo ? ENGINE_FAILURE : memo.value;
    if (this.started.has(key)) {
      this.markCycle(key);
      return Errors.REF;
    }
    this.missing.push(cell);
    return null;
  }

  // The started cells are the path from the cell asked for to the one being tried, in order,
  // so the cycle is the part of that path from the cell reached again onwards.
  private markCycle(reached: string): void {
    let onCycle = false;
    for (const key of this.started) {
      if (key === reached) onCycle = true;
      if (onCycle) this.cyclic.add(key);
    }
  }

  private readCell(ref: CellRef): unknown {
    const found = this.sheetOf(ref.sheet);
    if (!found) return Errors.REF;
    return this.valueAt(found[0], found[1], ref.row - 1, ref.col - 1);
  }

  private readRange(ref: RangeRef): unknown[][] {
    const found = this.sheetOf(ref.sheet);
    if (!found) return [[Errors.REF]];
    const [id, sheet] = found;
    // Whole columns and rows reach the sheet's limits; only the cells the sheet has are read.
    const lastRow = Math.max(ref.from.row, Math.min(ref.to.row, sheet.rows.length));
    const lastCol = Math.max(ref.from.col, Math.min(ref.to.col, sheet.width));
    const rows: unknown[][] = [];
    for (let row = ref.from.row; row <= lastRow; row++) {
      const values: unknown[] = [];
      for (let col = ref.from.col; col <= lastCol; col++) values.push(this.valueAt(id, sheet, row - 1, col - 1));
      rows.push(values);
    }
    return rows;
  }
}

function keyOf(cell: FormulaCell): string {
  return `${cell.sheet}:${cell.row}:${cell.col}`;
}

function toFormulaValue(value: unknown): FormulaValue {
  if (value instanceof Errors) return { error: (value as FormulaError).error };
  if (value === null || value === undefined) return null;
  if (typeof value === "number" || typeof value === "string" || typeof value === "boolean") return value;
  // Arrays and references never reach here from a single-cell parse; refuse them all the same.
  return { error: "#VALUE!" };
}
