import type { CellStyle } from "../../../model/records";
import { parseHexColor, type Rgb } from "./pdf-colors";

export type PdfFontStyle = "normal" | "bold" | "italic" | "bolditalic";

/** What a cell's style changes in the table; keys left out keep the table's own look. */
export interface PdfCellLook {
  fillColor?: Rgb;
  textColor?: Rgb;
  fontStyle?: PdfFontStyle;
  halign?: "left" | "center" | "right" | "justify";
  fontSize?: number;
}

/** The number a font size starts with (11, "12px", "9.5"), when it is above 0. */
export function pdfFontSize(value: unknown): number | null {
  const size = typeof value === "number" ? value : typeof value === "string" ? parseFloat(value) : NaN;
  return Number.isFinite(size) && size > 0 ? size : null;
}

function fontStyleOf(style: CellStyle): PdfFontStyle | undefined {
  const bold = style.fontWeight === "bold";
  const italic = style.fontStyle === "italic";
  if (bold && italic) return "bolditalic";
  if (bold) return "bold";
  if (italic) return "italic";
  return undefined;
}

const kAlignments = new Set(["left", "center", "right", "justify"]);

/** How a cell's style changes its drawing; values that do not parse are ignored. */
export function pdfCellLook(style: CellStyle | null | undefined): PdfCellLook {
  const look: PdfCellLook = {};
  if (!style || typeof style !== "object") return look;
  if (style.backgroundColor !== undefined && style.backgroundColor !== "transparent") {
    const fill = parseHexColor(style.backgroundColor);
    if (fill) look.fillColor = fill;
  }
  if (style.color !== undefined) {
    const text = parseHexColor(style.color);
    if (text) look.textColor = text;
  }
  const fontStyle = fontStyleOf(style);
  if (fontStyle) look.fontStyle = fontStyle;
  // Workbook styles are outside input: an alignment the generator does not know is dropped.
  if (typeof style.textAlign === "string" && kAlignments.has(style.textAlign)) {
    look.halign = style.textAlign as PdfCellLook["halign"];
  }
  const size = pdfFontSize(style.fontSize);
  if (size !== null) look.fontSize = size;
  return look;
}
