// What the shell hands each screen, and the handles it keeps to the preview and export
// screens while they are shown. Screens never import one another or the shell.
import type { Ref } from "react";
import type {
  AddLog,
  FilesCache,
  PreviewData,
  QueueItem,
  QueueRef,
  SetQueue,
  SetSharedData,
  SharedData,
} from "./records";

/** What the import runs and `handleFileDone` work on; every field is stable for the page's life. */
export interface ImportDeps {
  allFilesDataRef: FilesCache;
  importedFilesRef: QueueRef;
  setImportedFiles: SetQueue;
  setSharedData: SetSharedData;
  addLog: AddLog;
}

/** Made once by the shell (the import feature's `createImporter`), so runs outlive the screen. */
export interface Importer {
  /** Scans, queues and reads; runs are chained: one `read_excel` at a time across all runs. */
  importPaths(paths: string[]): Promise<void>;
  /** The lifelong "file-done" handler. */
  handleFileDone(path: string): void;
}

export interface ImportScreenProps extends ImportDeps {
  importedFiles: QueueItem[];
  importer: Importer;
  onNavigate: () => void;
}

export interface PreviewHandle {
  getData(): PreviewData;
}

export interface PreviewScreenProps {
  ref?: Ref<PreviewHandle>;
  sharedData: SharedData;
  importedFiles: QueueItem[];
  /** Called with the picked queue entry's id. */
  onFileSelect: (id: string) => void;
  addLog: AddLog;
}

export interface ExportOptions {
  skipDuplicates: boolean;
  skipEmptyRows: boolean;
  skipEmptyColumns: boolean;
  includeHeader: boolean;
  freezeHeader: boolean;
  autoSizeColumns: boolean;
}

export interface ExportConfig {
  format: string;
  options: ExportOptions;
  exportPath: string;
  selectedColumnIndices: number[];
}

export interface ExportHandle {
  getConfig(): ExportConfig;
  setExporting(flag: boolean): void;
}

export interface ExportScreenProps {
  ref?: Ref<ExportHandle>;
  sharedData: SharedData;
  /** The shown file's columns come from here when it was taken from that file. */
  lastPreviewData: PreviewData | null;
  addLog: AddLog;
}

/** What the shell's `saveExports` reads; getters give the value at the moment of the call. */
export interface SaveExportsDeps {
  exportScreen: () => ExportHandle | null;
  importedFiles: () => QueueItem[];
  allFilesDataRef: FilesCache;
  sharedData: () => SharedData;
  lastPreviewData: () => PreviewData | null;
  addLog: AddLog;
  revealInFolder: (path: string) => Promise<void>;
  showExportSuccess: (message: string, filePath: string) => void;
}
