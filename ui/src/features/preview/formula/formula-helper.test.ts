import { act, renderHook } from "@testing-library/react";
import type { KeyboardEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { engineFunctionNames } from "./formula-workbook";
import {
  findReferences,
  isReferenced,
  parseRangeRef,
  suggestFunctions,
  suggestionKey,
  updateFormulaHelper,
  type CellRange,
} from "./formula-helper";
import { BLUR_DELAY_MS, useFormulaHelper } from "./use-formula-helper";

const range = (minRow: number, maxRow: number, minCol: number, maxCol: number): CellRange => ({ minRow, maxRow, minCol, maxCol });

describe("parseRangeRef", () => {
  it.each([
    ["A2", range(0, 0, 0, 0)],
    ["B3", range(1, 1, 1, 1)],
    ["A1", range(-1, -1, 0, 0)],
    ["c5:a2", range(0, 3, 0, 2)],
    ["AA10:AB2", range(0, 8, 26, 27)],
    ["Z2:AA2", range(0, 0, 25, 26)],
    // An end without letters is column A, without digits row 1.
    ["7", range(5, 5, 0, 0)],
    ["B", range(-1, -1, 1, 1)],
  ])("%s", (reference, want) => {
    expect(parseRangeRef(reference)).toEqual(want);
  });
});

describe("findReferences", () => {
  it.each([
    ["=B2+B3", [range(0, 0, 1, 1), range(1, 1, 1, 1)]],
    ["=SUM(A2", [range(0, 0, 0, 0)]],
    ["=LOG10(A2)", [range(0, 0, 0, 0)]],
    ["=Sheet2!B3", [range(1, 1, 1, 1)]],
    ["=SUM(a2:b4)*c1", [range(0, 2, 0, 1), range(-1, -1, 2, 2)]],
    ["=ATAN2(1,2)", []],
    ["=A2:B", [range(0, 0, 0, 0)]],
    ["=1+2", []],
  ])("%s", (text, want) => {
    expect(findReferences(text)).toEqual(want);
  });
});

describe("updateFormulaHelper", () => {
  const names = engineFunctionNames();

  it.each([
    ["=su", ["SUM", "SUMIF", "SUMPRODUCT", "SUMSQ", "SUMX2MY2", "SUMX2PY2", "SUMXMY2"]],
    ["=B2+SU", []],
    ["=", []],
    ["=SUM(A2", []],
    ["=zzz", []],
  ])("%s suggests %j", (text, want) => {
    expect(updateFormulaHelper(text, names).suggestions).toEqual(want);
  });

  it("offers at most ten names, in the engine's order", () => {
    const got = suggestFunctions("=c", names);
    expect(got).toHaveLength(10);
    expect(got).toEqual(names.filter((n) => n.startsWith("C")).slice(0, 10));
  });

  it.each([["plain"], [""], [12], [null]])("clears everything for %j", (value) => {
    expect(updateFormulaHelper(value, names)).toEqual({ ranges: [], suggestions: [], current: 0 });
  });

  it("marks referenced data cells but never header cells", () => {
    const { ranges } = updateFormulaHelper("=A1:B3", names);
    expect([isReferenced(ranges, -1, 0), isReferenced(ranges, 0, 0), isReferenced(ranges, 1, 1), isReferenced(ranges, 2, 0)]).toEqual([
      false,
      true,
      true,
      false,
    ]);
  });
});

describe("suggestionKey", () => {
  const state = { ranges: [], suggestions: ["SUM", "SUMIF", "SUMSQ"], current: 0 };

  it.each([
    ["ArrowDown", 0, 1],
    ["ArrowDown", 2, 0],
    ["ArrowUp", 0, 2],
    ["ArrowUp", 2, 1],
  ])("%s from %i makes %i current", (key, from, to) => {
    const result = suggestionKey({ ...state, current: from }, key);
    expect(result).toMatchObject({ handled: true, state: { current: to } });
  });

  it("applies the current suggestion on Enter and empties on Escape", () => {
    expect(suggestionKey({ ...state, current: 1 }, "Enter")).toMatchObject({ handled: true, apply: "SUMIF" });
    expect(suggestionKey(state, "Escape").state.suggestions).toEqual([]);
  });

  it.each([["Enter"], ["ArrowDown"], ["ArrowUp"], ["a"]])("leaves %s alone without suggestions", (key) => {
    const empty = { ranges: [], suggestions: [], current: 0 };
    expect(suggestionKey(empty, key)).toEqual({ state: empty, handled: false });
  });
});

describe("useFormulaHelper", () => {
  const key = (name: string) => ({ key: name, preventDefault: vi.fn() }) as unknown as KeyboardEvent<HTMLElement>;

  it("picks with Down and Enter, writing the name and an opening parenthesis", () => {
    const write = vi.fn();
    const { result } = renderHook(() => useFormulaHelper(engineFunctionNames(), write));
    act(() => result.current.update("=su"));
    const down = key("ArrowDown");
    act(() => void result.current.onKeyDown(down));
    expect(down.preventDefault).toHaveBeenCalled();
    act(() => void result.current.onKeyDown(key("Enter")));
    expect(write).toHaveBeenCalledWith("=SUMIF(");
    expect(result.current.suggestions).toEqual([]);
  });

  it("empties the list and the rings 200 ms after the bar loses the focus", () => {
    vi.useFakeTimers();
    try {
      const { result } = renderHook(() => useFormulaHelper(engineFunctionNames(), vi.fn()));
      act(() => result.current.update("=A2+su"));
      act(() => result.current.update("=su"));
      act(() => result.current.onBlur());
      act(() => vi.advanceTimersByTime(BLUR_DELAY_MS - 1));
      expect(result.current.suggestions).not.toEqual([]);
      act(() => vi.advanceTimersByTime(1));
      expect(result.current).toMatchObject({ suggestions: [], ranges: [] });
    } finally {
      vi.useRealTimers();
    }
  });
});
