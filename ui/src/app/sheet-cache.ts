// The lifelong reading listeners fill the cache in place; nothing here redraws.
import type { FilesCache, Row, StyleRow } from "../model/records";

export interface SheetMetaPayload {
  file_path: string;
  sheet_name: string;
  total_rows: number;
}

export interface SheetChunkPayload {
  file_path: string;
  sheet_name: string;
  data: Row[];
  styles: StyleRow[] | null;
  is_last: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Announces a sheet of a cached file; a path that is not cached is ignored. */
export function applySheetMeta(cache: FilesCache, payload: unknown): void {
  if (!isRecord(payload) || typeof payload.file_path !== "string") return;
  const entry = cache.current.get(payload.file_path);
  if (!entry) return;
  entry.sheets.push({
    name: String(payload.sheet_name ?? ""),
    columns: [],
    data: [],
    styles: [],
    total_rows: typeof payload.total_rows === "number" ? payload.total_rows : 0,
  });
}

// push(...rows) would overflow the call stack on a very large chunk.
function append<T>(target: T[], rows: readonly T[], from = 0): void {
  for (let i = from; i < rows.length; i++) target.push(rows[i]);
}

/**
 * Adds a chunk's rows to the first sheet of that name: while the sheet has no column names,
 * the chunk's first row becomes them (its styles stay as row 0 of the styles). A chunk for a
 * path or sheet that is not cached is ignored.
 */
export function applySheetChunk(cache: FilesCache, payload: unknown): void {
  if (!isRecord(payload) || typeof payload.file_path !== "string") return;
  const sheet = cache.current.get(payload.file_path)?.sheets.find((s) => s.name === payload.sheet_name);
  if (!sheet) return;
  const rows = Array.isArray(payload.data) ? (payload.data as Row[]) : [];
  const styles = Array.isArray(payload.styles) ? (payload.styles as StyleRow[]) : null;
  const target = (sheet.styles ??= []);
  if (sheet.columns.length === 0 && rows.length > 0) {
    sheet.columns = rows[0];
    append(sheet.data, rows, 1);
  } else {
    append(sheet.data, rows);
  }
  if (styles) append(target, styles);
}
