import { invoke } from "../bridge";
import { showMessageBox } from "../message-box";
import {
  exportSheetsToPdf,
  failureText,
  hasRowsPastWindow,
  outputPath,
  planSheets,
  type MultiSheetData,
} from "../features/export";
import type { ExportConfig, ExportOptions, SaveExportsDeps } from "../model/screens";

// One loop at a time for the whole page: two would write the same output files at once.
let running = false;

/** A page-composed PDF takes every row and column with the first row as header; so must this. */
const kPdfOptions: ExportOptions = {
  skipDuplicates: false,
  skipEmptyRows: false,
  skipEmptyColumns: false,
  includeHeader: true,
  freezeHeader: false,
  autoSizeColumns: false,
};


async function exportOne(
  sheets: MultiSheetData[],
  path: string,
  sourcePath: string,
  config: ExportConfig,
  pastWindow: boolean,
): Promise<void> {
  if (config.format === "pdf" && !pastWindow) {
    await exportSheetsToPdf(sheets, path);
    return;
  }
  // The page holds only each sheet's first rows; the native side reads the rest from the source.
  const pdf = config.format === "pdf";
  await invoke("export_preview_data", {
    sheets,
    destinationPath: path,
    format: config.format,
    options: pdf ? kPdfOptions : config.options,
    columnsToInclude: pdf ? [] : config.selectedColumnIndices,
    sourcePath,
  });
}

async function runExports(deps: SaveExportsDeps, config: ExportConfig): Promise<void> {
  const queue = deps.importedFiles();
  let exported = 0;
  let lastOutput = "";
  try {
    for (const [index, entry] of queue.entries()) {
      const path = outputPath(config.exportPath, entry.name, index, queue.length, config.format);
      if (entry.status === "Error") {
        deps.addLog("Export Skipped", `${entry.name}: the file could not be read when it was imported`);
        continue;
      }
      deps.addLog("Export Started", `Format: ${config.format}, Path: ${path}`);
      const planned = planSheets(entry, deps.sharedData(), deps.lastPreviewData(), deps.allFilesDataRef);
      if (planned.length === 0) continue;
      const sheets = planned.map((p) => p.sheet);
      await exportOne(sheets, path, entry.path, config, hasRowsPastWindow(planned));
      exported += 1;
      lastOutput = path;
      deps.addLog("Export Completed", `Successfully exported ${sheets.length} sheet(s) to ${path}`);
    }
    deps.showExportSuccess(`Successfully exported ${exported} file(s)!`, config.exportPath);
  } catch (error) {
    const text = failureText(error);
    deps.addLog("Export Failed", text);
    await showMessageBox(`Export failed:\n${text}`, "Export Error", "error");
    return;
  }
  if (lastOutput !== "") {
    await deps.revealInFolder(lastOutput).catch((error: unknown) => console.error("Failed to open folder:", error));
  }
}

/** The footer's Save on the export screen: exports every queued file, one after the other. */
export async function saveExports(deps: SaveExportsDeps): Promise<void> {
  if (running) return;
  const screen = deps.exportScreen();
  if (!screen) return;
  const config = screen.getConfig();
  running = true;
  try {
    if (config.exportPath === "") {
      await showMessageBox("Please select a destination folder.", "Missing Path", "warning");
      return;
    }
    if (deps.importedFiles().length === 0) {
      await showMessageBox("No files to export!", "Empty Export", "warning");
      return;
    }
    screen.setExporting(true);
    await runExports(deps, config);
  } finally {
    running = false;
    deps.exportScreen()?.setExporting(false);
  }
}
