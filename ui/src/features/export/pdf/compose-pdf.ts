import { jsPDF } from "jspdf";
import { autoTable, type CellHookData } from "jspdf-autotable";
import { invoke } from "../../../bridge";
import type { CellStyle } from "../../../model/records";
import type { MultiSheetData } from "../save-plan";
import { pdfCellLook } from "./pdf-cell-style";
import { loadBundledRoboto, ROBOTO_FACES, type LoadRobotoFonts, type RobotoFace } from "./roboto-fonts";

const kFamily = "Roboto";
const kMargin = 40;
const kFontStyles: Record<RobotoFace, string> = {
  Regular: "normal",
  Bold: "bold",
  Italic: "italic",
  BoldItalic: "bolditalic",
};

function styleAt(sheet: MultiSheetData, row: number, column: number): CellStyle | undefined {
  const entry = sheet.cellStyles?.[row]?.[column];
  return entry && typeof entry === "object" ? entry : undefined;
}

function applyCellStyle(sheet: MultiSheetData, data: CellHookData): void {
  const row = data.section === "head" ? 0 : data.row.index + 1;
  const look = pdfCellLook(styleAt(sheet, row, data.column.index));
  Object.assign(data.cell.styles, look);
}

/** The document's bytes: one heading and one framed table per sheet, A4 landscape. */
export async function composePdf(sheets: MultiSheetData[], loadFonts: LoadRobotoFonts = loadBundledRoboto): Promise<Uint8Array> {
  const fonts = await loadFonts();
  const doc = new jsPDF({ orientation: "landscape", unit: "pt", format: "a4", putOnlyUsedFonts: true });
  for (const face of ROBOTO_FACES) {
    // Helvetica would garble every character outside Latin-1.
    doc.addFileToVFS(`Roboto-${face}.ttf`, fonts[face]);
    doc.addFont(`Roboto-${face}.ttf`, kFamily, kFontStyles[face]);
    // The generator names each face after its family; readers list the faces by this name.
    doc.setFont(kFamily, kFontStyles[face]);
    doc.getFont().fontName = `Roboto-${face}`;
  }
  sheets.forEach((sheet, index) => {
    if (index > 0) doc.addPage();
    doc.setFont(kFamily, "normal");
    doc.setFontSize(16);
    doc.text(`Sheet: ${sheet.name}`, kMargin, kMargin);
    if (sheet.rows.length === 0) return;
    autoTable(doc, {
      startY: 60,
      margin: kMargin,
      head: [sheet.rows[0]],
      body: sheet.rows.slice(1),
      theme: "grid",
      showHead: "everyPage",
      horizontalPageBreak: true,
      horizontalPageBreakRepeat: 0,
      horizontalPageBreakBehaviour: "afterAllRows",
      styles: {
        font: kFamily,
        fontStyle: "normal",
        fontSize: 10,
        cellPadding: 4,
        textColor: [0, 0, 0],
        fillColor: [255, 255, 255],
        halign: "left",
        valign: "top",
        lineColor: [200, 200, 200],
        lineWidth: 1,
      },
      headStyles: { fillColor: [240, 240, 240], textColor: [0, 0, 0], fontStyle: "bold" },
      didParseCell: (data) => applyCellStyle(sheet, data),
    });
  });
  return new Uint8Array(doc.output("arraybuffer"));
}

/** A plain list of numbers, built in a loop: spreading millions of bytes would overflow the stack. */
export function byteList(bytes: Uint8Array): number[] {
  const list = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i++) list[i] = bytes[i];
  return list;
}

/** Composes the sheets' PDF and has the native side store it at `path`. */
export async function exportSheetsToPdf(
  sheets: MultiSheetData[],
  path: string,
  loadFonts: LoadRobotoFonts = loadBundledRoboto,
): Promise<void> {
  const bytes = await composePdf(sheets, loadFonts);
  await invoke("save_pdf_file", { path, data: byteList(bytes) });
}
