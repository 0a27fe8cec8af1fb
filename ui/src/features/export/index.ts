import type { MultiSheetData } from "./save-plan";

export { ExportScreen } from "./export-screen";
export { EXPORT_FORMATS, type ExportFormat } from "./formats";
export {
  failureText,
  hasRowsPastWindow,
  outputPath,
  planSheets,
  type MultiSheetData,
  type PlannedSheet,
} from "./save-plan";

/** Composes a PDF in the page and stores it; the generator and fonts load on first use. */
export async function exportSheetsToPdf(sheets: MultiSheetData[], path: string): Promise<void> {
  const { exportSheetsToPdf: compose } = await import("./pdf/compose-pdf");
  await compose(sheets, path);
}
