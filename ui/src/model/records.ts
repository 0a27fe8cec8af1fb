// The page's shared records. The shell owns them; screens receive them as props. Keys matter:
// several screens and the export commands read them.

/** A cell as the reading side sends it, or a text once edited. Numbers are 64-bit floats. */
export type CellValue = string | number | boolean | null;

/**
 * Per-cell style. Workbook styles are untrusted input: only these keys ever reach the DOM or
 * an export, and only through a style object (never markup).
 */
export interface CellStyle {
  fontWeight?: string;
  fontStyle?: string;
  textDecoration?: string;
  strikethrough?: boolean;
  fontFamily?: string;
  fontSize?: string | number;
  color?: string;
  backgroundColor?: string;
  textAlign?: string;
  border?: string;
  borderTop?: string;
  borderBottom?: string;
  borderLeft?: string;
  borderRight?: string;
}

export type StyleRow = CellStyle[];
export type Row = CellValue[];

/**
 * Where each column of a sheet came from in the source file: the source column's index, or
 * null for a column the user inserted. Absent means the columns are the source's, in order.
 */
export type SourceColumns = Array<number | null>;

export interface QueueItem {
  id: string;
  name: string;
  /** Exactly as `scan_directory` returned it; the key of the file's cache entry. */
  path: string;
  size: "Loading..." | "Loaded";
  status: "Converting" | "Ready" | "Error";
  total_rows?: number;
}

export interface SheetData {
  name: string;
  columns: Row;
  data: Row[];
  /** Row 0 styles the column names, row i+1 data row i; absent or empty without styles. */
  styles?: StyleRow[];
  total_rows: number;
  sourceColumns?: SourceColumns;
}

export interface FileData {
  sheets: SheetData[];
  fileName: string;
}

/** The cache: a mutable holder keyed by file path. Changing it redraws nothing. */
export interface FilesCache {
  current: Map<string, FileData>;
}

export interface SharedData {
  columns: Row;
  tableData: Row[];
  cellStyles: StyleRow[];
  /** The shown file's queue entry: its `name`, and its `id` and `path` ("" before any file). */
  fileName: string;
  fileId: string;
  filePath: string;
  sheets: SheetData[];
}

export interface LogEntry {
  timestamp: string;
  action: string;
  details: string;
}

/** What the preview's `getData` returns: the working sheet's own lists, not copies. */
export interface PreviewData {
  columns: Row;
  tableData: Row[];
  cellStyles: StyleRow[];
  activeSheet: string;
  /** The queue id of the file the working sheet belongs to. */
  fileId: string;
  sourceColumns?: SourceColumns;
}

export type AddLog = (action: string, details: string) => void;

/** Replaces or updates the queue; the queue ref below sees the change at once. */
export type SetQueue = (next: QueueItem[] | ((queue: QueueItem[]) => QueueItem[])) => void;

/** Always the latest queue (for listeners and runs that outlive a redraw). */
export interface QueueRef {
  readonly current: QueueItem[];
}

export type SetSharedData = (next: SharedData) => void;

export function emptySharedData(): SharedData {
  return {
    columns: [],
    tableData: [],
    cellStyles: [],
    fileName: "",
    fileId: "",
    filePath: "",
    sheets: [{ name: "Sheet 1", columns: [], data: [], total_rows: 0 }],
  };
}
