import type { CellValue } from "./records";

/**
 * The page's text of a cell: what it shows, compares, copies and exports. Numbers take
 * JavaScript's own shortest round-trip text (11, 0.30000000000000004, 1e+21, 1.5e-7; -0 is
 * "0"); the native side reproduces it for rows it reads past the preview.
 */
export function cellText(value: CellValue | undefined): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  return String(value);
}

/** Bijective base-26 column name: 0 → A, 25 → Z, 26 → AA, 16383 → XFD. */
export function columnLetter(column: number): string {
  let name = "";
  for (let n = column + 1; n > 0; n = Math.floor((n - 1) / 26)) {
    name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  }
  return name;
}
