// What the shell gives the importer, kept in plain variables for tests, and a stand-in native
// reader that fills the cache the way the shell's reading listeners would.
import type { FakeNative } from "../../testing/fake-native";
import type { FileData, QueueItem, SetQueue, SharedData, SheetData } from "../../model/records";
import type { ImportDeps, Importer } from "../../model/screens";
import { createImporter } from "./importer";
import { withoutEntry } from "./queue-rules";

export interface TestShell {
  deps: ImportDeps;
  importer: Importer;
  queue(): QueueItem[];
  cache: Map<string, FileData>;
  shared: SharedData[];
  logs: Array<[string, string]>;
}

export function makeTestShell(queue: QueueItem[] = []): TestShell {
  let current = queue;
  const setImportedFiles: SetQueue = (next) => {
    current = typeof next === "function" ? next(current) : next;
  };
  const shared: SharedData[] = [];
  const logs: Array<[string, string]> = [];
  const cache = new Map<string, FileData>();
  const deps: ImportDeps = {
    allFilesDataRef: { current: cache },
    importedFilesRef: {
      get current() {
        return current;
      },
    },
    setImportedFiles,
    setSharedData: (data) => shared.push(data),
    addLog: (action, details) => logs.push([action, details]),
  };
  return { deps, importer: createImporter(deps), queue: () => current, cache, shared, logs };
}

export function sheet(name: string, total_rows: number, dataRows = 0, styled = false): SheetData {
  const data = Array.from({ length: dataRows }, (_, i) => [i, `r${i}`]);
  return { name, columns: ["n", "t"], data, total_rows, styles: styled ? [[{}, { fontWeight: "bold" }]] : [] };
}

/** How the stand-in reader treats a path: its sheets, or the failure it reports. */
export type ReadOutcome = ({ sheets: SheetData[] } | { event: string } | { reject: unknown }) & {
  /** The user removes the file's entry while it is being read. */
  removedWhileReading?: boolean;
  /** The read ends only when this settles. */
  hold?: Promise<void>;
};

export interface ReaderRecord {
  reads: string[];
  mostAtOnce: number;
}

/** Answers read_excel from `outcomes` (one small sheet by default), one macrotask later. */
export function standInReader(native: FakeNative, shell: TestShell, outcomes: Record<string, ReadOutcome> = {}) {
  const record: ReaderRecord = { reads: [], mostAtOnce: 0 };
  let active = 0;
  native.answer("read_excel", async (args) => {
    const path = String(args.path);
    record.reads.push(path);
    record.mostAtOnce = Math.max(record.mostAtOnce, ++active);
    const outcome = outcomes[path] ?? { sheets: [sheet("Sheet1", 3, 2)] };
    await new Promise((done) => setTimeout(done, 0));
    if (outcome.removedWhileReading) {
      const entry = shell.queue().find((item) => item.path === path);
      if (entry) shell.deps.setImportedFiles((queue) => withoutEntry(queue, entry.id));
    }
    await outcome.hold;
    active--;
    if ("reject" in outcome) throw outcome.reject;
    if ("event" in outcome) {
      native.emit("excel-error", outcome.event);
      return null;
    }
    shell.cache.get(path)?.sheets.push(...outcome.sheets);
    shell.importer.handleFileDone(path);
    return null;
  });
  return record;
}

export function queued(path: string, status: QueueItem["status"], id = path): QueueItem {
  const name = path.split("/").pop() ?? path;
  return { id, name, path, size: status === "Ready" ? "Loaded" : "Loading...", status };
}
