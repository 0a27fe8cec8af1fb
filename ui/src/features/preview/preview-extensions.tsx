// Where cell styling and formulas plug into the grid.
import type { KeyboardEvent, ReactNode } from "react";
import type { CellValue, SheetData, StyleRow } from "../../model/records";
import type { CellPosition, CellRange, WorkingSheet } from "./grid-ops";
import { useFormulaSupport } from "./formula/use-formula-support";
import { useCellStyling } from "./style/use-cell-styling";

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

export function usePreviewExtensions(context: PreviewExtensionContext): PreviewExtensions {
  const { sheet, selected } = context;
  const formulas = useFormulaSupport({
    sheets: context.sheets,
    activeSheet: context.activeSheet,
    columns: sheet.columns,
    data: sheet.data,
    selected,
    editMode: context.editMode,
    storeText: context.storeText,
  });
  const styleToolbar = useCellStyling({ styles: sheet.styles, selected, range: context.range, setStyles: context.setStyles });
  return { ...formulas, styleToolbar };
}
