// @vitest-environment node
/// <reference types="node" />
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { MultiSheetData } from "../save-plan";
import { byteList, composePdf } from "./compose-pdf";
import { readRobotoFromDisk as diskRoboto } from "./disk-roboto";

const scratch = mkdtempSync(join(tmpdir(), "ll-pdf-"));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

async function render(name: string, sheets: MultiSheetData[]) {
  const file = join(scratch, `${name}.pdf`);
  writeFileSync(file, await composePdf(sheets, diskRoboto));
  const run = (tool: string, ...args: string[]) =>
    execFileSync(tool, [...args, file, ...(tool === "pdftotext" ? ["-"] : [])], { encoding: "utf8" });
  const info = run("pdfinfo");
  return {
    text: run("pdftotext", "-layout"),
    pages: Number(/Pages:\s+(\d+)/.exec(info)?.[1]),
    size: /Page size:\s+([\d.]+ x [\d.]+)/.exec(info)?.[1],
    fonts: run("pdffonts"),
    pageText: (page: number) => run("pdftotext", "-f", String(page), "-l", String(page), "-layout"),
  };
}

function sheet(name: string, rows: string[][], cellStyles: MultiSheetData["cellStyles"] = null): MultiSheetData {
  return { name, is_active: false, rows, cellStyles };
}

describe("composePdf", () => {
  it("writes every cell in Roboto, styled faces included, on A4 landscape", async () => {
    const styled = sheet(
      "Приветствия",
      [
        ["Language", "Greeting"],
        ["Russian", "Привет"],
        ["Greek", "Καλημέρα"],
        ["English", "Hello"],
      ],
      [[], [{}, { fontWeight: "bold" }], [{}, { fontStyle: "italic" }], [{}, { fontWeight: "bold", fontStyle: "italic" }]],
    );
    const pdf = await render("styled", [styled]);
    expect(pdf.size).toBe("841.89 x 595.28");
    expect(pdf.pages).toBe(1);
    for (const text of ["Sheet: Приветствия", "Language", "Greeting", "Russian", "Привет", "Καλημέρα", "Hello"]) {
      expect(pdf.text).toContain(text);
    }
    for (const face of ["Roboto-Regular", "Roboto-Bold", "Roboto-Italic", "Roboto-BoldItalic"]) {
      expect(pdf.fonts).toMatch(new RegExp(`^${face}\\s`, "m"));
    }
    expect(pdf.fonts).not.toMatch(/Helvetica/);
  });

  it("gives each sheet its own page, an empty sheet its heading alone", async () => {
    const pdf = await render("sheets", [
      sheet("One", [["H"], ["a"]]),
      sheet("Empty", []),
      sheet("HeaderOnly", [["OnlyHead"]]),
    ]);
    expect(pdf.pages).toBe(3);
    expect(pdf.pageText(1)).toContain("Sheet: One");
    expect(pdf.pageText(2).trim()).toBe("Sheet: Empty");
    expect(pdf.pageText(3)).toContain("OnlyHead");
  });

  it("repeats the header on every page and the first column on every column part", async () => {
    const width = 24;
    const head = Array.from({ length: width }, (_, c) => (c === 0 ? "Key" : `Column${c}`));
    const body = Array.from({ length: 60 }, (_, r) =>
      Array.from({ length: width }, (_, c) => (c === 0 ? `row${r + 1}` : `v${r + 1}x${c}`)),
    );
    const pdf = await render("wide", [sheet("Wide", [head, ...body])]);
    expect(pdf.pages).toBeGreaterThan(2);
    const pages = Array.from({ length: pdf.pages }, (_, i) => pdf.pageText(i + 1));
    for (const page of pages) expect(page).toContain("Key");
    // Every cell is somewhere, and the last column part still starts with the row keys.
    for (const cell of ["row60", `Column${width - 1}`, `v60x${width - 1}`, "v1x1"]) expect(pdf.text).toContain(cell);
    const lastPart = pages.filter((page) => page.includes(`Column${width - 1}`));
    expect(lastPart.join("")).toContain("row60");
    expect(lastPart.join("")).not.toContain("Column1 ");
  });
});

describe("byteList", () => {
  it("copies every byte of a large document without spreading it", () => {
    const bytes = new Uint8Array(3_000_000).map((_, i) => i % 256);
    const list = byteList(bytes);
    expect(list).toHaveLength(bytes.length);
    expect(list[0]).toBe(0);
    expect(list[2_999_999]).toBe(2_999_999 % 256);
  });
});
