// Reference highlighting and function-name suggestions for a formula being edited.
import { cellText } from "../../../model/cell-text";
import type { CellValue } from "../../../model/records";
import { rangeOf, type CellRange } from "../grid-ops";
import { inRange } from "../sheet-view";

export type { CellRange };

export interface FormulaHelperState {
  ranges: CellRange[];
  suggestions: string[];
  /** Index of the current suggestion. */
  current: number;
}

export const emptyFormulaHelper: FormulaHelperState = { ranges: [], suggestions: [], current: 0 };

const MAX_SUGGESTIONS = 10;

/** Column index of a run of letters: A is 0, Z 25, AA 26. */
function columnIndex(letters: string): number {
  let index = 0;
  for (const letter of letters) index = index * 26 + (letter.charCodeAt(0) - 64);
  return index - 1;
}

function parseEnd(end: string): { row: number; col: number } {
  const letters = /[A-Za-z]+/.exec(end)?.[0].toUpperCase() ?? "A";
  const digits = /\d+/.exec(end)?.[0] ?? "1";
  return { row: Number(digits) - 2, col: columnIndex(letters) };
}

/** A reference such as "A2" or "b3:a1" as a range of data rows and columns. */
export function parseRangeRef(reference: string): CellRange {
  const [first, second] = reference.split(":");
  const a = parseEnd(first);
  return rangeOf(a, second === undefined ? a : parseEnd(second));
}

const REFERENCE = /[A-Za-z]+\d+(?::[A-Za-z]+\d+)?/g;

/**
 * The references a formula text names. A match directly followed by "(" is a function name
 * (LOG10) and one followed by "!" a sheet name (Sheet2), so neither counts.
 */
export function findReferences(text: string): CellRange[] {
  const ranges: CellRange[] = [];
  for (const match of text.matchAll(REFERENCE)) {
    const next = text[match.index + match[0].length];
    if (next === "(" || next === "!") continue;
    ranges.push(parseRangeRef(match[0]));
  }
  return ranges;
}

/** The first names, in the given order, that start with the letters typed after a final "=". */
export function suggestFunctions(text: string, functionNames: readonly string[]): string[] {
  const prefix = /=([A-Za-z]*)$/.exec(text)?.[1].toUpperCase() ?? "";
  if (prefix === "") return [];
  const found: string[] = [];
  for (const name of functionNames) {
    if (!name.startsWith(prefix)) continue;
    found.push(name);
    if (found.length === MAX_SUGGESTIONS) break;
  }
  return found;
}

/** The highlighted ranges and suggestions for the text of the selected or edited cell. */
export function updateFormulaHelper(value: CellValue | undefined, functionNames: readonly string[]): FormulaHelperState {
  const text = cellText(value);
  if (!text.startsWith("=")) return emptyFormulaHelper;
  return { ranges: findReferences(text), suggestions: suggestFunctions(text, functionNames), current: 0 };
}

/** Whether data cell (row, col) lies in a highlighted range; header cells never do. */
export function isReferenced(ranges: readonly CellRange[], row: number, col: number): boolean {
  if (row < 0) return false;
  return ranges.some((r) => inRange(r, row, col));
}

/** The text a picked suggestion writes into the selected cell. */
export function suggestionText(name: string): string {
  return `=${name}(`;
}

export type SuggestionKeyResult = {
  state: FormulaHelperState;
  /** Suppress the key's usual action (moving the caret, leaving the bar). */
  handled: boolean;
  /** A suggestion to apply. */
  apply?: string;
};

/** What a key pressed in the formula bar does to the suggestion list. */
export function suggestionKey(state: FormulaHelperState, key: string): SuggestionKeyResult {
  const count = state.suggestions.length;
  if (key === "Escape") return { state: { ...state, suggestions: [], current: 0 }, handled: count > 0 };
  if (count === 0) return { state, handled: false };
  switch (key) {
    case "Enter":
      return { state, handled: true, apply: state.suggestions[state.current] };
    case "ArrowDown":
      return { state: { ...state, current: (state.current + 1) % count }, handled: true };
    case "ArrowUp":
      return { state: { ...state, current: (state.current - 1 + count) % count }, handled: true };
    default:
      return { state, handled: false };
  }
}
