// A workbook's cell styles are untrusted: only the known keys with plain values become the
// cell's inline style, and only through React's style object.
import type { CSSProperties } from "react";
import type { CellStyle } from "../../model/records";

const kStyleKeys = [
  "fontWeight",
  "fontStyle",
  "textDecoration",
  "fontFamily",
  "fontSize",
  "color",
  "backgroundColor",
  "textAlign",
  "border",
  "borderTop",
  "borderBottom",
  "borderLeft",
  "borderRight",
] as const;

const kEmpty: CSSProperties = {};
const cache = new WeakMap<CellStyle, CSSProperties>();

function safeValue(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  // No resource loads from a workbook, and nothing that could end the declaration.
  if (/url\s*\(|image-set|expression|[;{}<>\\]/i.test(value)) return undefined;
  return value;
}

/** The inline style of a cell; the same object for the same style, so memoised cells stay put. */
export function cellStyleCss(style: CellStyle | undefined): CSSProperties {
  if (!style || typeof style !== "object") return kEmpty;
  const known = cache.get(style);
  if (known) return known;
  const css: Record<string, string> = {};
  for (const key of kStyleKeys) {
    const raw: unknown = style[key];
    const value =
      key === "fontSize" && typeof raw === "number" && Number.isFinite(raw) ? `${raw}px` : safeValue(raw);
    if (value !== undefined) css[key] = value;
  }
  // A fill was picked for dark text: without this the dark theme's light text sits on it.
  if (css.backgroundColor && css.backgroundColor !== "transparent" && !css.color) css.color = "#000000";
  const result = Object.keys(css).length > 0 ? (css as CSSProperties) : kEmpty;
  cache.set(style, result);
  return result;
}
