// Where cell styling and formulas plug into the grid.
import type { ReactNode } from "react";
import type { SheetData, StyleRow } from "../../model/records";
import type { CellPosition, WorkingSheet } from "./grid-ops";
import { useFormulaSupport, type FormulaSupport } from "./formula/use-formula-support";
import { useCellStyling } from "./style/use-cell-styling";

/** What the grid offers: the working sheet, the selection and the ways to change them. */
export interface PreviewExtensionContext {
  sheet: WorkingSheet;
  /** The shown file's cached sheets. */
  sheets: SheetData[];
  activeSheet: string;
  editMode: boolean;
  selected: CellPosition;
  /** The selection's ends as picked (either may be the larger); null before any selection. */
  range: { start: CellPosition; end: CellPosition } | null;
  setStyles: (styles: StyleRow[]) => void;
  /** Stores a text in a data cell (row >= 0, logged) or a column name (row -1). */
  storeText: (row: number, col: number, text: string) => void;
}

export interface PreviewExtensions extends FormulaSupport {
  /** Drawn at the right edge in edit mode. */
  styleToolbar: ReactNode;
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
