// Formula values, reference rings and function suggestions for the preview grid.
import { useCallback, type KeyboardEvent, type ReactNode } from "react";
import type { CellValue, Row, SheetData } from "../../../model/records";
import type { CellRange } from "./formula-helper";
import { SuggestionList } from "./suggestion-list";
import { useFormulaHelper } from "./use-formula-helper";
import { useFormulaWorkbook } from "./use-formula-workbook";

export interface FormulaSupportOptions {
  sheets: SheetData[];
  activeSheet: string;
  columns: Row;
  data: Row[];
  selected: { row: number; col: number };
  /** Suggestions are offered, and picked, only while cells may be edited. */
  editMode: boolean;
  /** Stores a text in a data cell (row >= 0) or a column name (row -1). */
  storeText: (row: number, col: number, text: string) => void;
}

export interface FormulaSupport {
  /** The text a data cell shows. Must keep its identity while its result cannot change. */
  evaluateCell: (value: CellValue, row: number, col: number) => string;
  /** Runs on the text being edited or selected. */
  updateFormulaHelper: (text: string) => void;
  /** Cells drawn with the purple inner ring. */
  highlightedRanges: CellRange[];
  /** Drawn under the formula bar. */
  suggestionList: ReactNode;
  /** A key in the formula bar; true when it was handled. */
  onFormulaKeyDown: (event: KeyboardEvent<HTMLInputElement>) => boolean;
  onFormulaBlur: () => void;
}

export function useFormulaSupport({ sheets, activeSheet, columns, data, selected, editMode, storeText }: FormulaSupportOptions): FormulaSupport {
  const { workbook, evaluateCell } = useFormulaWorkbook(sheets, activeSheet, columns, data);
  const { row, col } = selected;
  // A picked name goes into the selected cell as "=NAME(".
  const rows = data.length;
  const write = useCallback(
    (text: string) => {
      if (editMode && row < rows) storeText(row, col, text);
    },
    [storeText, row, col, rows, editMode],
  );
  const helper = useFormulaHelper(workbook.functionNames(), write);
  return {
    evaluateCell,
    updateFormulaHelper: helper.update,
    highlightedRanges: helper.ranges,
    suggestionList: editMode && <SuggestionList suggestions={helper.suggestions} current={helper.current} onPick={helper.apply} />,
    onFormulaKeyDown: editMode ? helper.onKeyDown : () => false,
    onFormulaBlur: helper.onBlur,
  };
}
