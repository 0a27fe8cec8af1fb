// The preview's formula workbook: refilled when the shown file's sheets are replaced, its
// active formula sheet refreshed when the working sheet's name, columns or rows change.
import { useMemo } from "react";
import type { CellValue, Row, SheetData } from "../../../model/records";
import { FormulaWorkbook } from "./formula-workbook";
import { evaluateCell, refillWorkbook, refreshActiveSheet } from "./formula-sheets";

export type EvaluateCell = (value: CellValue | undefined, row: number, col: number) => string;

export function useFormulaWorkbook(
  sheets: readonly SheetData[],
  activeSheet: string,
  columns: Row,
  tableData: readonly Row[],
): { workbook: FormulaWorkbook; evaluateCell: EvaluateCell } {
  // A new workbook per sheet list is the same as removing every formula sheet and adding anew.
  const workbook = useMemo(() => {
    const fresh = new FormulaWorkbook();
    refillWorkbook(fresh, sheets);
    return fresh;
  }, [sheets]);
  // Refreshed while rendering, so the values drawn are those of the rows drawn.
  const evaluate = useMemo<EvaluateCell>(() => {
    refreshActiveSheet(workbook, activeSheet, columns, tableData);
    return (value, row, col) => evaluateCell(workbook, activeSheet, value, row, col);
  }, [workbook, activeSheet, columns, tableData]);
  return { workbook, evaluateCell: evaluate };
}
