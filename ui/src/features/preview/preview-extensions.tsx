// Where cell styling and formulas plug into the grid. Until they do, cells show their own
// text, nothing is highlighted and nothing is suggested.
import { useCallback, useMemo, type KeyboardEvent, type ReactNode } from "react";
import { cellText } from "../../model/cell-text";
import type { CellValue, SheetData, StyleRow } from "../../model/records";
import type { CellPosition, CellRange, WorkingSheet } from "./grid-ops";

/** What the grid offers: the working sheet, the selection and the ways to change them. */
export interface PreviewExtensionContext {
  sheet: WorkingSheet;
  /** The shown file's cached sheets. */
  sheets: SheetData[];
  activeSheet: string;
  editMode: boolean;
  selected: CellPosition;
  /** The selection range; null when only the selected cell is selected. */
  range: CellRange | null;
  setStyles: (styles: StyleRow[]) => void;
  /** Stores a text in a data cell (row >= 0, logged) or a column name (row -1). */
  storeText: (row: number, col: number, text: string) => void;
}

export interface PreviewExtensions {
  /** The text a data cell shows. Must keep its identity while its result cannot change. */
  evaluateCell: (value: CellValue, row: number, col: number) => string;
  /** Runs on the text being edited or selected. */
  updateFormulaHelper: (text: string) => void;
  /** Cells drawn with the purple inner ring. */
  highlightedRanges: CellRange[];
  /** Drawn at the right edge in edit mode. */
  styleToolbar: ReactNode;
  /** Drawn under the formula bar. */
  suggestionList: ReactNode;
  /** A key in the formula bar; true when it was handled. */
  onFormulaKeyDown: (event: KeyboardEvent<HTMLInputElement>) => boolean;
  onFormulaBlur: () => void;
}

const kNoRanges: CellRange[] = [];

export function usePreviewExtensions(context: PreviewExtensionContext): PreviewExtensions {
  void context;
  const evaluateCell = useCallback((value: CellValue) => cellText(value), []);
  return useMemo(
    () => ({
      evaluateCell,
      updateFormulaHelper: () => {},
      highlightedRanges: kNoRanges,
      styleToolbar: null,
      suggestionList: null,
      onFormulaKeyDown: () => false,
      onFormulaBlur: () => {},
    }),
    [evaluateCell],
  );
}
