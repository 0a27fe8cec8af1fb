import { describe, expect, it } from "vitest";
import type { CellStyle } from "../../model/records";
import { cellStyleCss } from "./cell-style-css";

describe("cellStyleCss", () => {
  it.each<[string, CellStyle, Record<string, string>]>([
    ["points from a workbook as pixels", { fontSize: 11 }, { fontSize: "11px" }],
    ["a fill alone gets dark text", { backgroundColor: "#FFFF00" }, { backgroundColor: "#FFFF00", color: "#000000" }],
    ["a fill keeps its own text colour", { backgroundColor: "#FFFF00", color: "#FF0000" }, { backgroundColor: "#FFFF00", color: "#FF0000" }],
    ["no fill, no colour", { backgroundColor: "transparent" }, { backgroundColor: "transparent" }],
    ["a value that could load a resource is dropped", { backgroundColor: "url(x)", fontWeight: "bold" }, { fontWeight: "bold" }],
    ["not a style property", { strikethrough: true }, {}],
  ])("%s", (_name, style, css) => {
    expect(cellStyleCss(style)).toEqual(css);
  });
});
