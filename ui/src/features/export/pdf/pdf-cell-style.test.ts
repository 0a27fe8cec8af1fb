import { describe, expect, it } from "vitest";
import type { CellStyle } from "../../../model/records";
import { pdfCellLook, pdfFontSize, type PdfCellLook } from "./pdf-cell-style";
import { parseHexColor } from "./pdf-colors";

describe("parseHexColor", () => {
  it.each<[string | null | undefined, number[] | null]>([
    ["#FFAA00", [255, 170, 0]],
    ["ffaa00", [255, 170, 0]],
    ["#0a0B0c", [10, 11, 12]],
    ["#FA0", null],
    ["#GGGGGG", null],
    ["##FFAA00", null],
    ["#FFAA001", null],
    ["transparent", null],
    ["", null],
    [undefined, null],
  ])("%s gives %j", (text, want) => expect(parseHexColor(text)).toEqual(want));
});

describe("pdfFontSize", () => {
  it.each<[unknown, number | null]>([
    [11, 11],
    ["12px", 12],
    ["9.5", 9.5],
    ["0", null],
    ["-3", null],
    ["large", null],
    [0, null],
    [Number.POSITIVE_INFINITY, null],
    [true, null],
  ])("%j gives %s", (value, want) => expect(pdfFontSize(value)).toBe(want));
});

describe("pdfCellLook", () => {
  it.each<[string, CellStyle | undefined, PdfCellLook]>([
    ["no style", undefined, {}],
    ["bold italic", { fontWeight: "bold", fontStyle: "italic" }, { fontStyle: "bolditalic" }],
    ["bold", { fontWeight: "bold" }, { fontStyle: "bold" }],
    ["italic only, header keeps nothing bold", { fontStyle: "italic" }, { fontStyle: "italic" }],
    ["normal weight keeps the row's own", { fontWeight: "normal" }, {}],
    ["transparent fill", { backgroundColor: "transparent" }, {}],
    ["fill and text", { backgroundColor: "#FFAA00", color: "#0000ff" }, { fillColor: [255, 170, 0], textColor: [0, 0, 255] }],
    ["bad colours", { backgroundColor: "#FA0", color: "red" }, {}],
    ["alignment and size", { textAlign: "center", fontSize: "12px" }, { halign: "center", fontSize: 12 }],
    ["unknown alignment", { textAlign: "middle" }, {}],
  ])("%s", (_, style, want) => expect(pdfCellLook(style)).toEqual(want));
});
