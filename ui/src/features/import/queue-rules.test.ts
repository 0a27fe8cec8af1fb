import { describe, expect, it } from "vitest";
import { baseNameOf, errorText, fileNameOf } from "./queue-rules";

describe("file names", () => {
  it.each([
    ["/home/u/Book1.xlsx", "Book1.xlsx", "Book1.xlsx"],
    ["C:\\Users\\u\\data.csv", "data.csv", "data.csv"],
    ["C:\\mixed/dir\\x.xls", "x.xls", "x.xls"],
    ["/folder/", "Untitled", ""],
    ["plain.csv", "plain.csv", "plain.csv"],
    ["", "Untitled", ""],
  ])("%s", (path, label, logged) => {
    expect(fileNameOf(path)).toBe(label);
    expect(baseNameOf(path)).toBe(logged);
  });
});

describe("errorText", () => {
  it.each([
    ["text", "Task failed: x", "Task failed: x"],
    ["error object", new Error("disk gone"), "disk gone"],
    ["other value", 42, "42"],
  ])("%s", (_, error, text) => expect(errorText(error)).toBe(text));
});
