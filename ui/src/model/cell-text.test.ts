import { describe, expect, it } from "vitest";
// Shared with the native side's test of its own text for rows past the preview.
import cases from "../../../tests/data/cell_text_cases.json";
import { cellText, columnLetter } from "./cell-text";

describe("cellText", () => {
  it.each(cases)("$wire gives $text", ({ wire, text }) => {
    expect(cellText(JSON.parse(wire))).toBe(text);
  });

  it("a missing cell is the empty text", () => {
    expect(cellText(undefined)).toBe("");
  });
});

describe("columnLetter", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [27, "AB"],
    [51, "AZ"],
    [52, "BA"],
    [701, "ZZ"],
    [702, "AAA"],
    [16383, "XFD"],
  ])("%i is %s", (column, letters) => {
    expect(columnLetter(column)).toBe(letters);
  });
});
