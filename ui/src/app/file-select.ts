// Switching the preview to another queued file. Files are told apart by queue id: two files
// of one name from two folders are two files.
import type { FilesCache, PreviewData, QueueItem, SharedData } from "../model/records";

/** Writes the preview's working sheet back into the cache sheet of the file shown now. */
export function writeBackPreview(
  cache: FilesCache,
  queue: readonly QueueItem[],
  shared: SharedData,
  preview: PreviewData,
): void {
  const shown = queue.find((item) => item.id === shared.fileId);
  if (!shown) return;
  // Data taken from another file must never land in this one.
  if (preview.fileId && preview.fileId !== shown.id) return;
  const sheet = cache.current.get(shown.path)?.sheets.find((s) => s.name === preview.activeSheet);
  if (!sheet) return;
  sheet.columns = preview.columns;
  sheet.data = preview.tableData;
  sheet.styles = preview.cellStyles;
  if (preview.sourceColumns) sheet.sourceColumns = preview.sourceColumns;
}

/** The shared data that shows the first sheet of the picked file, or null to keep what is shown. */
export function sharedDataFor(cache: FilesCache, queue: readonly QueueItem[], id: string): SharedData | null {
  const picked = queue.find((item) => item.id === id);
  if (!picked) return null;
  const entry = cache.current.get(picked.path);
  const first = entry?.sheets[0];
  if (!entry || !first) return null;
  return {
    columns: first.columns ?? [],
    tableData: first.data ?? [],
    cellStyles: first.styles ?? [],
    fileName: picked.name,
    fileId: picked.id,
    filePath: picked.path,
    sheets: entry.sheets,
  };
}
