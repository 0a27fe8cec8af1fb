import { describe, expect, it } from "vitest";
import type { Row } from "../../model/records";
import { cellAddress, columnWindow, filterRows, hasNextPage, pageCount, pageSlice, stepZoom, zoomLabel } from "./sheet-view";

describe("filter and pages", () => {
  const data: Row[] = [["Apple", 1], [], ["pear", "=A2"], [null, 11.0], ["APPLE pie"]];

  it.each([
    ["", [0, 2, 3, 4]],
    ["apple", [0, 4]],
    ["=a", [2]],
    ["11", [3]],
    ["none", []],
  ])("%j passes rows %j", (filter, positions) => {
    expect(filterRows(data, filter as string).map((r) => r.position)).toEqual(positions);
  });

  it("pages by 500 and keeps positions", () => {
    const many: Row[] = Array.from({ length: 1001 }, (_, i) => [i]);
    const passing = filterRows(many, "");
    expect(pageCount(passing.length)).toBe(3);
    expect(pageSlice(passing, 3).map((r) => r.position)).toEqual([1000]);
    expect(pageSlice(passing, 2)[0].position).toBe(500);
    expect(pageSlice(passing, 4)).toEqual([]);
    expect([hasNextPage(2, 1001), hasNextPage(3, 1001), hasNextPage(1, 0)]).toEqual([true, false, false]);
    expect(pageCount(0)).toBe(1);
  });
});

describe("zoom", () => {
  it("steps by tenths without drift and stops at 50 % and 200 %", () => {
    let zoom = 1;
    const labels: string[] = [];
    for (let i = 0; i < 11; i++) labels.push(zoomLabel((zoom = stepZoom(zoom, 1))));
    expect(labels.slice(8)).toEqual(["190%", "200%", "200%"]);
    expect(labels[9]).toBe("200%");
    for (let i = 0; i < 20; i++) zoom = stepZoom(zoom, -1);
    expect(zoomLabel(zoom)).toBe("50%");
    expect(zoomLabel(stepZoom(0.7, 1))).toBe("80%");
  });
});

describe("address and column window", () => {
  it.each([
    [{ row: -1, col: 27 }, "AB1"],
    [{ row: 0, col: 0 }, "A2"],
    [{ row: 498, col: 16383 }, "XFD500"],
  ])("%j reads %s", (cell, address) => {
    expect(cellAddress(cell)).toBe(address);
  });

  it("draws the columns in view and a margin, never past the sheet", () => {
    expect(columnWindow(3, 0, 1600, 120)).toEqual({ start: 0, end: 3 });
    const far = columnWindow(16384, 16383 * 120, 900, 120);
    expect(far.end).toBe(16384);
    expect(far.end - far.start).toBeLessThan(40);
    const middle = columnWindow(16384, 5000 * 120, 900, 120);
    expect(middle.start).toBeLessThanOrEqual(5000 - 8);
    expect(middle.end).toBeGreaterThanOrEqual(5000 + 8 + 8);
    // A small scroll keeps the same window.
    expect(columnWindow(16384, 5000 * 120 + 60, 900, 120)).toEqual(middle);
  });
});
