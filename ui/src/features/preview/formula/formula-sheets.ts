// How the preview's sheets reach the formula workbook, and what a data cell shows.
import { cellText } from "../../../model/cell-text";
import type { CellValue, Row, SheetData } from "../../../model/records";
import type { FormulaValue, FormulaWorkbook } from "./formula-workbook";

/** Drops every formula sheet and adds one per sheet of the shown file, in order. */
export function refillWorkbook(workbook: FormulaWorkbook, sheets: readonly SheetData[]): void {
  for (const name of workbook.sheetNames()) {
    const id = workbook.sheetId(name);
    if (id !== undefined) workbook.removeSheet(id);
  }
  for (const sheet of sheets) {
    const id = workbook.addSheet(sheet.name);
    if (sheet.data.length > 0) workbook.setSheetContent(id, [sheet.columns, ...sheet.data]);
  }
}

/** Gives the active sheet's formula sheet, if there is one, the working sheet's rows. */
export function refreshActiveSheet(
  workbook: FormulaWorkbook,
  activeSheet: string,
  columns: Row,
  tableData: readonly Row[],
): void {
  const id = workbook.sheetId(activeSheet);
  if (id !== undefined) workbook.setSheetContent(id, [columns, ...tableData]);
}

/** The text of an engine value as a cell shows it. */
export function formulaValueText(value: FormulaValue): string {
  if (value !== null && typeof value === "object") return value.error;
  return cellText(value);
}

/** What data cell (row, col) of the active sheet shows for its stored value. */
export function evaluateCell(
  workbook: FormulaWorkbook,
  activeSheet: string,
  value: CellValue | undefined,
  row: number,
  col: number,
): string {
  const text = cellText(value);
  if (!text.startsWith("=")) return text;
  const sheet = workbook.sheetId(activeSheet);
  if (sheet === undefined) return text;
  try {
    return formulaValueText(workbook.getCellValue({ sheet, row: row + 1, col }));
  } catch {
    return "#ERROR!";
  }
}
