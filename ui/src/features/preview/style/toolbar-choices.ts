// What the style toolbar offers, and how it reads the selected cell's style.
import type { CellStyle } from "../../../model/records";

export const FONT_FAMILIES = [
  { label: "Font", value: "inherit" },
  { label: "Sans", value: "sans-serif" },
  { label: "Serif", value: "serif" },
  { label: "Mono", value: "monospace" },
  { label: "Inter", value: "'Inter', sans-serif" },
] as const;

export const FONT_SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32] as const;

export const BORDER_SWATCHES = ["#000000", "#6b7280", "#3b82f6", "#ef4444", "#22c55e"] as const;
export const TEXT_SWATCHES = ["#000000", "#3b82f6", "#ef4444", "#22c55e", "#a855f7"] as const;
export const FILL_SWATCHES = ["transparent", "#3b82f6", "#ef4444", "#22c55e", "#a855f7"] as const;

/** The border colour when the preview is shown. */
export const DEFAULT_BORDER_COLOR = "#6b7280";

/** The font list's value: the cell's family, else "inherit". */
export function shownFontFamily(style: CellStyle): string {
  return style.fontFamily || "inherit";
}

/** The size list's value: a text without its "px", a number as it is, else 11. */
export function shownFontSize(style: CellStyle): string {
  const size = style.fontSize;
  if (typeof size === "number") return String(size);
  if (typeof size === "string" && size !== "") return size.replace("px", "");
  return "11";
}

/** Whether a "#Hex" field's text is to be applied: "#" and exactly seven characters in all. */
export function isHexFieldColor(text: string): boolean {
  return text.length === 7 && text.startsWith("#");
}

/** Where a colour picker starts: the given colour when the picker can show it. */
export function pickerStart(color: string | undefined, fallback: string): string {
  return color !== undefined && /^#[0-9a-fA-F]{6}$/.test(color) ? color.toLowerCase() : fallback;
}
