// What one Save sends for each queued file: its output path and its sheets.
import { cellText } from "../../model/cell-text";
import type {
  FilesCache,
  PreviewData,
  QueueItem,
  Row,
  SharedData,
  SheetData,
  SourceColumns,
  StyleRow,
} from "../../model/records";
import { formatExtension } from "./formats";

/** One sheet as the export commands read it. */
export interface MultiSheetData {
  name: string;
  is_active: boolean;
  rows: string[][];
  cellStyles: StyleRow[] | null;
  /** Where each column came from in the source, so rows read from it follow column changes. */
  sourceColumns?: SourceColumns;
}

/** A sheet about to be sent, with what decides whether the page holds all of its rows. */
export interface PlannedSheet {
  sheet: MultiSheetData;
  /** The sheet's real height in the source, header row included. */
  totalRows: number;
}

/** Rows of each sheet the reading side sends the page, the header row included. */
export const PREVIEW_WINDOW_ROWS = 500;

/** The name without its last extension: "report.final.xlsx" → "report.final", ".hidden" → "". */
export function fileStem(name: string): string {
  return name.replace(/\.[^./]+$/, "");
}

/** The output file of the queue entry at 0-based `index` of a queue of `queueLength`. */
export function outputPath(
  folder: string,
  name: string,
  index: number,
  queueLength: number,
  format: string,
): string {
  const position = queueLength > 1 ? `_${index + 1}` : "";
  return `${folder}/${fileStem(name)}_export${position}${formatExtension(format)}`;
}

/** An "export-progress" payload's percentage as the overlay shows it, or null when unusable. */
export function progressPercent(payload: unknown): number | null {
  const value = (payload as { percentage?: unknown } | null)?.percentage;
  if (typeof value !== "number" || Number.isNaN(value)) return null;
  return Math.min(100, Math.max(0, Math.floor(value + 0.5)));
}

/** A rejection's text: a command's error text as it came, else the failure's name and message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

function textRows(columns: Row, data: Row[]): string[][] {
  const rows: string[][] = [columns.map(cellText)];
  for (const row of data) rows.push(row.map(cellText));
  return rows;
}

function planned(
  name: string,
  isActive: boolean,
  columns: Row,
  data: Row[],
  styles: StyleRow[] | undefined,
  sourceColumns: SourceColumns | undefined,
  totalRows: number,
): PlannedSheet {
  const sheet: MultiSheetData = {
    name,
    is_active: isActive,
    rows: textRows(columns, data),
    cellStyles: styles && styles.length > 0 ? styles : null,
  };
  if (sourceColumns) sheet.sourceColumns = sourceColumns;
  return { sheet, totalRows };
}

function fromCache(sheet: SheetData, isActive: boolean): PlannedSheet {
  return planned(sheet.name, isActive, sheet.columns, sheet.data, sheet.styles, sheet.sourceColumns, sheet.total_rows);
}

/**
 * The sheets of one queue entry. The file shown in the preview (matched by queue id) takes
 * its working sheet from the preview as Next last left it; every other sheet, and every sheet
 * of the other files, comes from the cache (keyed by path). No sheets: nothing to export.
 */
export function planSheets(
  entry: QueueItem,
  shared: SharedData,
  lastPreview: PreviewData | null,
  cache: FilesCache,
): PlannedSheet[] {
  if (entry.id !== "" && entry.id === shared.fileId && shared.sheets.length > 0) {
    const preview = lastPreview && lastPreview.fileId === entry.id ? lastPreview : null;
    const active = preview ? preview.activeSheet : shared.sheets[0].name;
    let taken = false;
    return shared.sheets.map((sheet) => {
      if (taken || sheet.name !== active) return fromCache(sheet, false);
      taken = true;
      return preview
        ? planned(sheet.name, true, preview.columns, preview.tableData, preview.cellStyles, preview.sourceColumns, sheet.total_rows)
        : planned(sheet.name, true, shared.columns, shared.tableData, shared.cellStyles, sheet.sourceColumns, sheet.total_rows);
    });
  }
  const file = cache.current.get(entry.path);
  return (file?.sheets ?? []).map((sheet, index) => fromCache(sheet, index === 0));
}

/** True when some sheet is taller in its source than the rows the page was sent. */
export function hasRowsPastWindow(sheets: PlannedSheet[]): boolean {
  return sheets.some((s) => s.totalRows > PREVIEW_WINDOW_ROWS);
}
