// What the grid shows of the working sheet: the filtered page of rows, paging, zoom, the
// address box and the window of columns that are drawn.
import { cellText, columnLetter } from "../../model/cell-text";
import type { Row } from "../../model/records";
import type { CellPosition, CellRange } from "./grid-ops";

export const kPageSize = 500;
export const kBlankRows = 20;

export interface ShownRow {
  /** Position in the sheet's data rows. */
  position: number;
  cells: Row;
}

export function passesFilter(row: Row, needle: string): boolean {
  return row.some((cell) => cellText(cell).toLowerCase().includes(needle));
}

export function filterRows(data: Row[], filter: string): ShownRow[] {
  const needle = filter.toLowerCase();
  const out: ShownRow[] = [];
  data.forEach((cells, position) => {
    if (passesFilter(cells, needle)) out.push({ position, cells });
  });
  return out;
}

export function pageSlice(passing: ShownRow[], page: number): ShownRow[] {
  return passing.slice((page - 1) * kPageSize, page * kPageSize);
}

export function pageCount(passing: number): number {
  return Math.max(1, Math.ceil(passing / kPageSize));
}

export function hasNextPage(page: number, passing: number): boolean {
  return page < Math.ceil(passing / kPageSize);
}

export const kZoomMin = 0.5;
export const kZoomMax = 2.0;

/** One zoom step, kept on tenths so that repeated steps do not drift. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  const next = Math.round(zoom * 10 + direction) / 10;
  return Math.min(kZoomMax, Math.max(kZoomMin, next));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** The address box: column letters and the grid row number (1 is the header row). */
export function cellAddress(cell: CellPosition): string {
  return `${columnLetter(cell.col)}${cell.row + 2}`;
}

export function inRange(range: CellRange, row: number, col: number): boolean {
  return row >= range.minRow && row <= range.maxRow && col >= range.minCol && col <= range.maxCol;
}

export interface ColumnWindow {
  start: number;
  end: number;
}

/**
 * The columns drawn for a horizontal scroll position: those in view plus `margin` on each
 * side, cut to whole blocks so that small scrolls keep the same window (and draw nothing).
 */
export function columnWindow(
  columnCount: number,
  scrollLeft: number,
  viewWidth: number,
  columnWidth: number,
  margin = 8,
): ColumnWindow {
  const first = Math.floor(Math.max(0, scrollLeft) / columnWidth);
  const visible = Math.ceil(viewWidth / columnWidth) + 1;
  const start = Math.max(0, Math.floor((first - margin) / margin) * margin);
  const end = Math.min(columnCount, Math.ceil((first + visible + margin) / margin) * margin);
  return { start: Math.min(start, Math.max(0, end - 1)), end };
}
