// The import screen's rules that need no native side: names, ids, totals and the filler grid.
import type { CellStyle, QueueItem, SheetData, StyleRow } from "../../model/records";

/** The label of a path: after the last slash or backslash; "Untitled" when that is empty. */
export function fileNameOf(path: string): string {
  const name = path.replaceAll("\\", "/").split("/").pop() ?? "";
  return name === "" ? "Untitled" : name;
}

/** The part of a path after its last slash or backslash, as the activity log names a file. */
export function baseNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function newQueueId(): string {
  return `${Date.now()}${Math.random()}`;
}

/** A sheet counts its announced total, or its received data rows when it announced none. */
export function rowTotal(sheets: readonly SheetData[]): number {
  return sheets.reduce((sum, sheet) => sum + (sheet.total_rows !== 0 ? sheet.total_rows : sheet.data.length), 0);
}

const kFillerColumns = 20;
const kFillerRowsAhead = 50;
const kFillerRowCap = 50_000;

/** Empty styles for a sheet that came without any, with room for rows the user adds. */
export function fillerStyles(dataRows: number): StyleRow[] {
  const rows = Math.min(dataRows + kFillerRowsAhead, kFillerRowCap);
  return Array.from({ length: rows }, () => Array.from({ length: kFillerColumns }, (): CellStyle => ({})));
}

/** The text of a rejection: an error's message, else the value as text. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** `queue` with `change` applied to every entry of `path`; the same list when none matches. */
export function updateEntriesOf(
  queue: QueueItem[],
  path: string,
  change: (item: QueueItem) => QueueItem,
): QueueItem[] {
  if (!queue.some((item) => item.path === path)) return queue;
  return queue.map((item) => (item.path === path ? change(item) : item));
}

export function withoutEntry(queue: QueueItem[], id: string): QueueItem[] {
  return queue.filter((item) => item.id !== id);
}
