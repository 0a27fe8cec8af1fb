// The preview's formula workbook: named sheets of cell values over the formula engine.
import FormulaParser, { type CellRef, type FormulaError, type RangeRef } from "fast-formula-parser";
import type { CellValue } from "../../../model/records";
import { checkSize, guardFunctions } from "./engine-guards";
import { tuneParser } from "./engine-tuning";
import { DependencyIndex, type CellBlock } from "./dependency-index";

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
  // The row arrays last given, to tell an unchanged row by its identity.
  given: readonly (readonly CellValue[] | undefined)[];
  width: number;
}

// A memo entry: the engine's value, or the failure to give one. A cell on a cycle, or one that
// reads such a cell however indirectly, is #REF! whatever its formula makes of it (IFERROR, or
// SUM skipping errors), so the result does not depend on the order cells are asked for.
type Memo = { value: unknown; cycle?: true } | { failure: string };

// Functions whose value changes without any cell changing: recomputed on every change.
const VOLATILE = /\b(NOW|TODAY|RAND|RANDBETWEEN)\s*\(/i;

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
 * per content version, without recursion: a formula that needs a formula cell not yet known is
 * set aside, the cell is worked out first, and the formula tried again. A change of content
 * forgets the values of the changed cells and of the formulas that read them, directly or
 * through others; a change of a sheet's shape, or of the sheet list, forgets every value.
 * Not thread-safe; values are recomputed lazily on `getCellValue`.
 */
export class FormulaWorkbook {
  /** Completed evaluations since creation (attempts that had to wait are not counted). */
  evaluations = 0;
  /** Engine parses since creation, including attempts that had to wait for a dependency. */
  attempts = 0;

  private readonly sheets = new Map<number, FormulaSheet>();
  private memo = new Map<number, Memo>();
  private readonly parser: FormulaParser;
  // Cells whose evaluation has started and not finished: reaching one again is a cycle.
  private readonly started = new Set<number>();
  // Whether the attempt under way reached a cycle.
  private reachedCycle = false;
  // Formula cells that the attempt under way read before they were known.
  private missing: FormulaCell[] = [];
  // The cells the attempt under way read, and what each known value was read from.
  private reads: CellBlock[] = [];
  private readonly dependencies = new DependencyIndex<FormulaCell>();
  private readonly volatile = new Map<number, FormulaCell>();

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
    // The smallest free id, so ids stay small however often the sheets are refilled.
    let id = 0;
    while (this.sheets.has(id)) id++;
    this.sheets.set(id, { name, rows: [], given: [], width: 0 });
    this.changed();
    return id;
  }

  removeSheet(id: number): void {
    if (this.sheets.delete(id)) this.changed();
  }

  /**
   * Replaces a sheet's cells. Rows are copied, so later changes to them are not seen; a row
   * given again as the same array is taken as unchanged without being read, so rows are to be
   * changed by replacing them, never in place.
   */
  setSheetContent(id: number, rows: readonly (readonly CellValue[])[]): void {
    const sheet = this.sheets.get(id);
    if (!sheet) return;
    const before = sheet.rows;
    let reshaped = before.length !== rows.length;
    const next: CellValue[][] = [];
    const changed: FormulaCell[] = [];
    for (let row = 0; row < rows.length; row++) {
      const given = rows[row] ?? [];
      if (!reshaped && given === sheet.given[row]) {
        next.push(before[row]);
        continue;
      }
      const copy = [...given];
      next.push(copy);
      if (reshaped) continue;
      if (before[row].length !== copy.length) {
        reshaped = true;
        continue;
      }
      for (let col = 0; col < copy.length; col++) {
        if (!Object.is(before[row][col], copy[col])) changed.push({ sheet: id, row, col });
      }
    }
    sheet.rows = next;
    sheet.given = [...rows];
    sheet.width = next.reduce((width, row) => Math.max(width, row.length), 0);
    if (reshaped) this.changed();
    else this.invalidate(changed);
  }

  functionNames(): readonly string[] {
    return engineFunctionNames();
  }

  /** The value of a cell; throws when the engine cannot give one (a formula it cannot read). */
  getCellValue(cell: FormulaCell): FormulaValue {
    const sheet = this.sheets.get(cell.sheet);
    const raw = sheet?.rows[cell.row]?.[cell.col];
    if (!isFormula(raw)) return raw ?? null;
    if (!isKeyable(cell.sheet, cell.row, cell.col)) throw new Error("Cell out of reach of formulas");
    const memo = this.evaluate(cell);
    if ("failure" in memo) throw new Error(memo.failure);
    return toFormulaValue(memo.value);
  }

  private changed(): void {
    this.memo = new Map();
    this.dependencies.clear();
    this.volatile.clear();
  }

  private forget(key: number): void {
    this.memo.delete(key);
    this.dependencies.forget(key);
    this.volatile.delete(key);
  }

  private invalidate(changed: FormulaCell[]): void {
    const queue = [...changed, ...this.volatile.values()];
    while (queue.length > 0) {
      const cell = queue.pop()!;
      this.forget(keyOf(cell.sheet, cell.row, cell.col));
      for (const reader of this.dependencies.readersOf(cell.sheet, cell.row, cell.col)) {
        if (!this.memo.has(reader.key)) continue;
        this.forget(reader.key);
        queue.push(reader.cell);
      }
    }
  }

  private evaluate(target: FormulaCell): Memo {
    try {
      this.evaluateStack([target]);
    } finally {
      this.started.clear();
    }
    return this.memo.get(keyOf(target.sheet, target.row, target.col)) ?? { failure: "No value" };
  }

  private evaluateStack(stack: FormulaCell[]): void {
    while (stack.length > 0) {
      const cell = stack[stack.length - 1];
      const key = keyOf(cell.sheet, cell.row, cell.col);
      if (this.memo.has(key)) {
        stack.pop();
        continue;
      }
      this.started.add(key);
      const result = this.attempt(cell);
      if (this.missing.length === 0) {
        this.memo.set(key, this.reachedCycle ? { value: Errors.REF, cycle: true } : result);
        this.dependencies.record({ key, cell }, this.reads);
        const text = this.sheets.get(cell.sheet)?.rows[cell.row]?.[cell.col];
        if (typeof text === "string" && VOLATILE.test(text)) this.volatile.set(key, cell);
        this.started.delete(key);
        this.evaluations++;
        stack.pop();
      } else {
        // One at a time: a range can hold more formula cells than a call takes arguments.
        for (const dependency of this.missing) stack.push(dependency);
      }
    }
  }

  private attempt(cell: FormulaCell): Memo {
    const sheet = this.sheets.get(cell.sheet);
    const text = sheet?.rows[cell.row]?.[cell.col];
    this.missing = [];
    this.reads = [];
    this.reachedCycle = false;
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
    if (!isKeyable(id, row, col)) return ENGINE_FAILURE;
    const key = keyOf(id, row, col);
    const memo = this.memo.get(key);
    if (memo) {
      if ("failure" in memo) return ENGINE_FAILURE;
      if (memo.cycle) this.reachedCycle = true;
      return memo.value;
    }
    if (this.started.has(key)) {
      this.reachedCycle = true;
      return Errors.REF;
    }
    this.missing.push({ sheet: id, row, col });
    return null;
  }

  private readCell(ref: CellRef): unknown {
    const found = this.sheetOf(ref.sheet);
    if (!found) return Errors.REF;
    const [row, col] = [ref.row - 1, ref.col - 1];
    this.reads.push({ sheet: found[0], top: row, bottom: row, left: col, right: col });
    return this.valueAt(found[0], found[1], row, col);
  }

  private readRange(ref: RangeRef): unknown[][] {
    const found = this.sheetOf(ref.sheet);
    if (!found) return [[Errors.REF]];
    const [id, sheet] = found;
    // Whole columns and rows reach the sheet's limits; only the cells the sheet has are read.
    const lastRow = Math.max(ref.from.row, Math.min(ref.to.row, sheet.rows.length));
    const lastCol = Math.max(ref.from.col, Math.min(ref.to.col, sheet.width));
    this.reads.push({ sheet: id, top: ref.from.row - 1, bottom: lastRow - 1, left: ref.from.col - 1, right: lastCol - 1 });
    const rows: unknown[][] = [];
    for (let row = ref.from.row; row <= lastRow; row++) {
      const values: unknown[] = [];
      for (let col = ref.from.col; col <= lastCol; col++) values.push(this.valueAt(id, sheet, row - 1, col - 1));
      rows.push(values);
    }
    return rows;
  }
}

// Cells are keyed by one number: 15 bits of sheet, 21 of row, 17 of column.
const ROW_LIMIT = 2 ** 21;
const COL_LIMIT = 2 ** 17;
const SHEET_LIMIT = 2 ** 15;

function keyOf(sheet: number, row: number, col: number): number {
  return (sheet * ROW_LIMIT + row) * COL_LIMIT + col;
}

/** Whether a cell lies where keys can tell it from every other. */
function isKeyable(sheet: number, row: number, col: number): boolean {
  return sheet < SHEET_LIMIT && row >= 0 && row < ROW_LIMIT && col >= 0 && col < COL_LIMIT;
}

function toFormulaValue(value: unknown): FormulaValue {
  if (value instanceof Errors) return { error: (value as FormulaError).error };
  if (value === null || value === undefined) return null;
  if (typeof value === "number" || typeof value === "string" || typeof value === "boolean") return value;
  // Arrays and references never reach here from a single-cell parse; refuse them all the same.
  return { error: "#VALUE!" };
}
