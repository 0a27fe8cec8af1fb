import type { ExportOptions } from "../../model/screens";

/** Listed in this order; the native side reads the keys in the same order. */
export const OPTION_KEYS: readonly (keyof ExportOptions)[] = [
  "skipDuplicates",
  "skipEmptyRows",
  "skipEmptyColumns",
  "includeHeader",
  "freezeHeader",
  "autoSizeColumns",
];

export function defaultOptions(): ExportOptions {
  return {
    skipDuplicates: false,
    skipEmptyRows: true,
    skipEmptyColumns: false,
    includeHeader: true,
    freezeHeader: false,
    autoSizeColumns: true,
  };
}

/** "skipEmptyRows" → "Skip Empty Rows". */
export function optionLabel(key: string): string {
  const spaced = key.replace(/([A-Z])/g, " $1");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

/** Used when the shown file has no column names. */
export const SAMPLE_COLUMNS: readonly string[] = [
  "ID",
  "Date",
  "Region",
  "Representative",
  "Item",
  "Units",
  "Unit Cost",
  "Total",
];
