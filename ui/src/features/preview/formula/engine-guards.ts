// Wraps the engine's built-in functions so that no formula can fetch, run asynchronously,
// build a giant text or array, or loop for minutes on one huge argument.
import FormulaParser, { type EngineFunction, type FormulaError } from "fast-formula-parser";

const Errors = FormulaParser.FormulaError;

/** The longest text a spreadsheet cell holds. */
export const MAX_TEXT_LENGTH = 32767;
/** The most elements an array result may have; far above any preview sheet. */
export const MAX_ARRAY_CELLS = 1_000_000;
/** Serial day number of 9999-12-31, the last date a workbook can hold. */
const MAX_DATE_SERIAL = 2958465;

// Non-context functions get each argument wrapped as {value, ...}; supportedFunctions() and
// context functions pass plain values.
function argValue(arg: unknown): unknown {
  return arg !== null && typeof arg === "object" && "value" in arg ? (arg as { value: unknown }).value : arg;
}

function flatten(value: unknown, out: unknown[]): unknown[] {
  if (Array.isArray(value)) for (const item of value) flatten(item, out);
  else out.push(value);
  return out;
}

/** The largest magnitude an argument may stand for (array arguments count by their largest). */
function largestNumber(arg: unknown): number {
  let largest = Number.NaN;
  for (const item of flatten(argValue(arg), [])) {
    const n = typeof item === "boolean" ? Number(item) : typeof item === "string" ? Number(item.trim() || "x") : item;
    if (typeof n === "number" && !Number.isNaN(n) && !(Math.abs(n) <= largest)) largest = Math.abs(n);
  }
  return largest;
}

function longestText(arg: unknown): number {
  let longest = 0;
  for (const item of flatten(argValue(arg), [])) {
    const text = item === null || item === undefined ? "" : String(item);
    longest = Math.max(longest, text.length);
  }
  return longest;
}

type Guard = (args: unknown[]) => FormulaError | undefined;

const over = (index: number, limit: number, error: FormulaError): Guard => (args) =>
  largestNumber(args[index]) > limit ? error : undefined;

const either = (...checks: Guard[]): Guard => (args) => {
  for (const check of checks) {
    const refused = check(args);
    if (refused) return refused;
  }
  return undefined;
};

const dateSpan = either(over(0, MAX_DATE_SERIAL, Errors.NUM), over(1, MAX_DATE_SERIAL, Errors.NUM));

// Arguments that size an output or a loop, checked before the function runs.
const guards: Record<string, Guard> = {
  REPT: (args) => (longestText(args[0]) * largestNumber(args[1]) > MAX_TEXT_LENGTH ? Errors.VALUE : undefined),
  BASE: over(2, 255, Errors.NUM),
  ROMAN: over(0, 3999, Errors.VALUE),
  DOLLAR: over(1, 127, Errors.VALUE),
  FIXED: over(1, 127, Errors.VALUE),
  MUNIT: (args) => (largestNumber(args[0]) ** 2 > MAX_ARRAY_CELLS ? Errors.VALUE : undefined),
  WORKDAY: over(1, MAX_DATE_SERIAL, Errors.NUM),
  "WORKDAY.INTL": over(1, MAX_DATE_SERIAL, Errors.NUM),
  NETWORKDAYS: dateSpan,
  "NETWORKDAYS.INTL": dateSpan,
  "BINOM.DIST.RANGE": over(0, 1_000_000, Errors.NUM),
  "BINOM.INV": over(0, 10_000, Errors.NUM),
  "HYPGEOM.DIST": over(0, 1_000_000, Errors.NUM),
};

// Functions that reach the network; whatever the engine does for them, they give #N/A.
const offline = new Set(["WEBSERVICE"]);

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return value !== null && typeof value === "object" && typeof (value as { then?: unknown }).then === "function";
}

function countCells(value: unknown[]): number {
  let count = 0;
  for (const item of value) count += Array.isArray(item) ? item.length : 1;
  return count;
}

/** Refuses a value that no cell may hold: a text over the cell limit or a giant array. */
export function checkSize(value: unknown): unknown {
  if (typeof value === "string" && value.length > MAX_TEXT_LENGTH) return Errors.VALUE;
  if (Array.isArray(value) && countCells(value) > MAX_ARRAY_CELLS) return Errors.VALUE;
  return value;
}

function guarded(name: string, fn: EngineFunction): EngineFunction {
  if (offline.has(name)) return () => Errors.NA;
  const guard = guards[name];
  return (...args) => {
    const refused = guard?.(args);
    if (refused) return refused;
    const result = fn(...args);
    if (isThenable(result)) {
      // Keep a rejected promise from surfacing as an unhandled rejection.
      Promise.resolve(result).catch(() => undefined);
      return Errors.NA;
    }
    return checkSize(result);
  };
}

/** Replaces every function of the parser with its guarded form. */
export function guardFunctions(parser: FormulaParser): void {
  for (const [name, fn] of Object.entries(parser.functions)) parser.functions[name] = guarded(name, fn);
}
