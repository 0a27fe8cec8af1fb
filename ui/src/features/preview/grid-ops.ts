// The working sheet and the operations that change it. Every operation returns a new sheet
// and leaves the lists it was given as they were, so unchanged rows keep their identity and
// the grid redraws only the rows that changed.
import { cellText } from "../../model/cell-text";
import type { CellStyle, CellValue, Row, SheetData, SourceColumns, StyleRow } from "../../model/records";

export interface WorkingSheet {
  columns: Row;
  data: Row[];
  styles: StyleRow[];
  sourceColumns?: SourceColumns;
}

export type SortDirection = "asc" | "desc";

export interface SortState {
  column: number;
  direction: SortDirection;
}

const kEmptyStyle: CellStyle = {};

/** The working sheet of a cached sheet, with the placeholder lists where the sheet has none. */
export function loadSheet(sheet: SheetData): WorkingSheet {
  const columns = sheet.columns.length > 0 ? sheet.columns : ["A", "B", "C"];
  const data = sheet.data.length > 0 ? sheet.data : [["", "", ""], ["", "", ""]];
  const styles =
    sheet.styles && sheet.styles.length > 0
      ? sheet.styles
      : Array.from({ length: Math.max(data.length + 1, 10) }, () =>
          Array.from({ length: Math.max(columns.length, 1) }, () => ({})),
        );
  return { columns, data, styles, sourceColumns: sheet.sourceColumns };
}

/** Writes the working sheet's lists into the cached sheet, so a later load shows the edits. */
export function storeSheet(target: SheetData, sheet: WorkingSheet): void {
  target.columns = sheet.columns;
  target.data = sheet.data;
  target.styles = sheet.styles;
  if (sheet.sourceColumns) target.sourceColumns = sheet.sourceColumns;
}

export function setCell(sheet: WorkingSheet, row: number, column: number, text: string): WorkingSheet {
  const data = sheet.data.slice();
  const cells = (data[row] ?? []).slice();
  // A cell past the row's end makes the row reach it; the gap stays empty.
  while (cells.length < column) cells.push(null);
  cells[column] = text;
  data[row] = cells;
  return { ...sheet, data };
}

export function setColumnName(sheet: WorkingSheet, column: number, text: string): WorkingSheet {
  const columns = sheet.columns.slice();
  columns[column] = text;
  return { ...sheet, columns };
}

export function nextSortDirection(sort: SortState | null, column: number): SortDirection {
  return sort?.column === column && sort.direction === "asc" ? "desc" : "asc";
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A stable sort on the lower-cased cell texts, each row's style row moving with it. */
export function sortRows(sheet: WorkingSheet, column: number, direction: SortDirection): WorkingSheet {
  const keys = sheet.data.map((row) => cellText(row[column]).toLowerCase());
  const sign = direction === "asc" ? 1 : -1;
  const order = keys.map((_, i) => i).sort((a, b) => sign * compareCodeUnits(keys[a], keys[b]));
  const data = order.map((i) => sheet.data[i]);
  const styles = [sheet.styles[0] ?? [], ...order.map((i) => sheet.styles[i + 1] ?? [])];
  return { ...sheet, data, styles };
}

/** Style rows padded with empty rows so that `length` of them exist. */
function stylesReaching(styles: StyleRow[], length: number): StyleRow[] {
  const out = styles.slice();
  while (out.length < length) out.push([]);
  return out;
}

/** Inserts an empty row at `position`; a position past the last row appends. */
export function insertRow(sheet: WorkingSheet, position: number): WorkingSheet {
  const at = Math.min(position, sheet.data.length);
  const data = sheet.data.slice();
  data.splice(at, 0, sheet.columns.map(() => ""));
  const styles = stylesReaching(sheet.styles, at + 1);
  styles.splice(at + 1, 0, []);
  return { ...sheet, data, styles };
}

function explicitSources(sheet: WorkingSheet): SourceColumns {
  return sheet.sourceColumns ? sheet.sourceColumns.slice() : sheet.columns.map((_, i) => i);
}

export function insertColumn(sheet: WorkingSheet, position: number): WorkingSheet {
  const columns = sheet.columns.slice();
  columns.splice(position, 0, `New Col ${sheet.columns.length + 1}`);
  const data = sheet.data.map((row) => {
    const cells = row.slice();
    if (cells.length < position) cells.push("");
    else cells.splice(position, 0, "");
    return cells;
  });
  const styles = sheet.styles.map((styleRow) => {
    if (styleRow.length < position) return styleRow;
    const next = styleRow.slice();
    next.splice(position, 0, kEmptyStyle);
    return next;
  });
  const sourceColumns = explicitSources(sheet);
  sourceColumns.splice(Math.min(position, sourceColumns.length), 0, null);
  return { columns, data, styles, sourceColumns };
}

/** Removes data row `row` and its style row; a position without a row changes nothing. */
export function deleteRow(sheet: WorkingSheet, row: number): WorkingSheet {
  if (row < 0 || row >= sheet.data.length) return sheet;
  const data = sheet.data.slice();
  data.splice(row, 1);
  const styles = sheet.styles.slice();
  if (row + 1 < styles.length) styles.splice(row + 1, 1);
  return { ...sheet, data, styles };
}

function without<T>(list: T[], index: number): T[] {
  if (index >= list.length) return list;
  const next = list.slice();
  next.splice(index, 1);
  return next;
}

export function deleteColumn(sheet: WorkingSheet, column: number): WorkingSheet {
  if (column < 0 || column >= sheet.columns.length) return sheet;
  return {
    columns: without(sheet.columns, column),
    data: sheet.data.map((row) => without(row, column)),
    styles: sheet.styles.map((styleRow) => without(styleRow, column)),
    sourceColumns: without(explicitSources(sheet), column),
  };
}

export interface CellPosition {
  row: number;
  col: number;
}

export interface CellRange {
  minRow: number;
  maxRow: number;
  minCol: number;
  maxCol: number;
}

export function rangeOf(a: CellPosition, b: CellPosition): CellRange {
  return {
    minRow: Math.min(a.row, b.row),
    maxRow: Math.max(a.row, b.row),
    minCol: Math.min(a.col, b.col),
    maxCol: Math.max(a.col, b.col),
  };
}

/** The copied text of a range: data rows only, cells joined by tabs, rows by line feeds. */
export function copyText(data: Row[], range: CellRange): string {
  const lines: string[] = [];
  for (let r = Math.max(0, range.minRow); r <= range.maxRow; r++) {
    const row = data[r] ?? [];
    const cells: string[] = [];
    for (let c = range.minCol; c <= range.maxCol; c++) cells.push(cellText(row[c]));
    lines.push(cells.join("\t"));
  }
  return lines.join("\n");
}

export function editLogDetails(
  sheetName: string,
  row: number,
  columnName: CellValue | undefined,
  before: string,
  after: string,
): string {
  return `Sheet: ${sheetName}, Row ${row + 1}, Col ${cellText(columnName)} | "${before}" -> "${after}"`;
}

export function sortLogDetails(sheetName: string, columnName: CellValue | undefined, direction: SortDirection): string {
  return `Sheet: ${sheetName}, Column: ${cellText(columnName)} (${direction})`;
}
