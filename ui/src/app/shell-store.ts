// The records the screens share. They live outside React's state so that the lifelong
// listeners, the importer and a Save loop that outlives its screen always see the latest
// values; the shell redraws from them through useSyncExternalStore.
import { createImporter } from "../features/import";
import type { FileData, FilesCache, LogEntry, PreviewData, QueueItem, SharedData } from "../model/records";
import { emptySharedData } from "../model/records";
import type { Importer } from "../model/screens";
import { makeLogEntry } from "./activity-log";

export interface Store<T> {
  get(): T;
  set(next: T | ((current: T) => T)): void;
  subscribe(listener: () => void): () => void;
  /** The value at the moment it is read, for code that holds on to it. */
  readonly ref: { readonly current: T };
}

export function createStore<T>(initial: T): Store<T> {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(next) {
      current = typeof next === "function" ? (next as (value: T) => T)(current) : next;
      listeners.forEach((listener) => listener());
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    ref: {
      get current() {
        return current;
      },
    },
  };
}

export interface ShellStore {
  /** The cache: changing it redraws nothing. */
  cache: FilesCache;
  queue: Store<QueueItem[]>;
  shared: Store<SharedData>;
  lastPreview: Store<PreviewData | null>;
  /** Newest first, without a limit. */
  logs: Store<LogEntry[]>;
  addLog(action: string, details: string): void;
  importer: Importer;
}

export function createShellStore(): ShellStore {
  const cache: FilesCache = { current: new Map<string, FileData>() };
  const queue = createStore<QueueItem[]>([]);
  const shared = createStore<SharedData>(emptySharedData());
  const lastPreview = createStore<PreviewData | null>(null);
  const logs = createStore<LogEntry[]>([]);
  const addLog = (action: string, details: string) => {
    const entry = makeLogEntry(action, details);
    logs.set((current) => [entry, ...current]);
  };
  const importer = createImporter({
    allFilesDataRef: cache,
    importedFilesRef: queue.ref,
    setImportedFiles: queue.set,
    setSharedData: shared.set,
    addLog,
  });
  return { cache, queue, shared, lastPreview, logs, addLog, importer };
}
