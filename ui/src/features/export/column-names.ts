import { cellText } from "../../model/cell-text";
import type { PreviewData, SharedData } from "../../model/records";
import { SAMPLE_COLUMNS } from "./options";

/**
 * The names the column list shows: the shown file's columns as the preview last left them
 * (inserted and deleted columns included), else as the shell holds them, else sample names.
 */
export function listedColumnNames(shared: SharedData, lastPreview: PreviewData | null): string[] {
  const fromPreview = lastPreview !== null && shared.fileId !== "" && lastPreview.fileId === shared.fileId;
  const columns = fromPreview ? lastPreview.columns : shared.columns;
  return columns.length > 0 ? columns.map(cellText) : [...SAMPLE_COLUMNS];
}

/** Every position whose name is checked, ascending. */
export function selectedIndices(names: readonly string[], checked: ReadonlySet<string>): number[] {
  const indices: number[] = [];
  names.forEach((name, index) => {
    if (checked.has(name)) indices.push(index);
  });
  return indices;
}
