import { invoke, listen, type UnlistenFn } from "../../bridge";
import { showMessageBox } from "../../message-box";
import type { Importer, ImportDeps } from "../../model/screens";
import {
  baseNameOf,
  errorText,
  fileNameOf,
  fillerStyles,
  newQueueId,
  rowTotal,
  updateEntriesOf,
} from "./queue-rules";

/** Shows an error box and waits until it is closed; a box that cannot be shown goes to the console. */
export function showImportError(text: string, title: string): Promise<void> {
  return showMessageBox(text, title, "error");
}

/** The shell makes one importer for the page's life, so runs outlive the import screen. */
export function createImporter(deps: ImportDeps): Importer {
  const { allFilesDataRef, importedFilesRef, setImportedFiles, setSharedData, addLog } = deps;
  // The id given at a path's latest queueing: the shown file keeps it even if its entry is removed.
  const queuedIds = new Map<string, string>();
  // "excel-error" names no file, so a second read must never overlap the first: every run waits
  // for the one before it.
  let tail: Promise<void> = Promise.resolve();

  async function scan(paths: string[]): Promise<string[]> {
    const found: string[] = [];
    for (const path of paths) {
      try {
        const answer = await invoke<unknown>("scan_directory", { path });
        if (Array.isArray(answer)) found.push(...answer.filter((p): p is string => typeof p === "string"));
      } catch (error) {
        await showImportError(`Failed to scan path ${path}:\n${errorText(error)}`, "Import Error");
      }
    }
    return found;
  }

  // What an "excel-error" during the current read reports, if one arrived.
  const current: { reading: boolean; failure?: string } = { reading: false };

  async function read(path: string): Promise<void> {
    if (importedFilesRef.current.some((item) => item.path === path)) return;
    const name = fileNameOf(path);
    allFilesDataRef.current.set(path, { sheets: [], fileName: name });
    const id = newQueueId();
    queuedIds.set(path, id);
    setImportedFiles((queue) => [...queue, { id, name, path, size: "Loading...", status: "Converting" }]);

    current.reading = true;
    current.failure = undefined;
    let failure: string | undefined;
    try {
      await invoke("read_excel", { path });
    } catch (error) {
      failure = errorText(error);
    } finally {
      current.reading = false;
    }
    failure ??= current.failure;
    if (failure === undefined) return;
    await showImportError(`Failed to read file: ${path}\n${failure}`, "Import Error");
    setImportedFiles((queue) => updateEntriesOf(queue, path, (item) => ({ ...item, status: "Error" })));
  }

  async function run(paths: string[]): Promise<void> {
    const found = await scan(paths);
    if (found.length === 0) return;
    // One subscription for the run's reads, in place before the first: reads never overlap,
    // so an error belongs to the read under way, and a file costs no extra round trips.
    let stopListening: UnlistenFn | undefined;
    try {
      stopListening = await listen<unknown>("excel-error", (payload) => {
        if (current.reading) current.failure ??= String(payload);
      });
    } catch {
      // A failed subscription is not reported; the reads still run.
    }
    try {
      for (const path of found) await read(path);
    } finally {
      stopListening?.();
    }
  }

  function importPaths(paths: string[]): Promise<void> {
    const given = [...paths];
    tail = tail.then(() => run(given)).catch((error: unknown) => console.error("Import failed:", error));
    return tail;
  }

  function handleFileDone(path: string): void {
    const entry = allFilesDataRef.current.get(path);
    if (!entry) return;
    const queue = importedFilesRef.current;
    const first = !queue.some((item) => item.status === "Ready");
    const total = rowTotal(entry.sheets);
    setImportedFiles((current) =>
      updateEntriesOf(current, path, (item) =>
        item.status === "Error" ? item : { ...item, status: "Ready", size: "Loaded", total_rows: total },
      ),
    );
    addLog("Import Completed", `File: ${baseNameOf(path)} successfully loaded.`);
    if (!first || entry.sheets.length === 0) return;
    const sheet = entry.sheets[0];
    setSharedData({
      columns: sheet.columns,
      tableData: sheet.data,
      cellStyles: sheet.styles && sheet.styles.length > 0 ? sheet.styles : fillerStyles(sheet.data.length),
      fileName: entry.fileName,
      fileId: queue.find((item) => item.path === path)?.id ?? queuedIds.get(path) ?? "",
      filePath: path,
      sheets: entry.sheets,
    });
  }

  return { importPaths, handleFileDone };
}
