// One edit on a page of 500 rows x 20 columns of formulas (chains and sliding ranges): the time
// to show every cell again and the number of evaluations, against the engine parsing the same
// formulas with their inputs handed to it (the least any evaluation can cost).
import FormulaParser from "fast-formula-parser";
import { it } from "vitest";
import { columnLetter } from "../src/model/cell-text";
import type { Row, SheetData } from "../src/model/records";
import { FormulaWorkbook } from "../src/features/preview/formula/formula-workbook";
import { evaluateCell, refillWorkbook, refreshActiveSheet } from "../src/features/preview/formula/formula-sheets";

const ROWS = 500;
const COLS = 20;
const ROUNDS = 15;

function formulaAt(row: number, col: number, first: string): string {
  const r = row + 2; // grid row number
  if (col === 0) return row === 0 ? first : `=A${r - 1}+1`;
  const prev = columnLetter(col - 1);
  if (col % 2 === 1) return `=${prev}${r}*2`;
  return `=SUM(${prev}${Math.max(2, r - 4)}:${prev}${r})`;
}

function page(first: string): Row[] {
  return Array.from({ length: ROWS }, (_, row) => Array.from({ length: COLS }, (_, col) => formulaAt(row, col, first)));
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

it("formula page after one edit", () => {
  const columns = Array.from({ length: COLS }, (_, c) => `C${c}`);
  const workbook = new FormulaWorkbook();
  let rows = page("=1");
  const sheet: SheetData = { name: "Sheet1", columns, data: rows, total_rows: ROWS };
  refillWorkbook(workbook, [sheet]);
  const showPage = () => {
    let shown = "";
    for (let row = 0; row < ROWS; row++) for (let col = 0; col < COLS; col++) shown = evaluateCell(workbook, "Sheet1", rows[row][col], row, col);
    return shown;
  };
  showPage();

  const ours: number[] = [];
  let evaluations = 0;
  let attempts = 0;
  for (let round = 0; round < ROUNDS; round++) {
    rows = page(`=${round + 2}`);
    const before = workbook.evaluations;
    const attemptsBefore = workbook.attempts;
    const start = performance.now();
    refreshActiveSheet(workbook, "Sheet1", columns, rows);
    showPage();
    ours.push(performance.now() - start);
    evaluations = workbook.evaluations - before;
    attempts = workbook.attempts - attemptsBefore;
  }

  // Peer: each formula parsed once by the bare engine, every reference answered with a constant.
  const bare = new FormulaParser({ onCell: () => 1, onRange: (ref) => Array.from({ length: ref.to.row - ref.from.row + 1 }, () => [1]) });
  const peer: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    for (let row = 0; row < ROWS; row++)
      for (let col = 0; col < COLS; col++) bare.parse(rows[row][col]!.toString().slice(1), { sheet: "Sheet1", row: row + 2, col: col + 1 });
    peer.push(performance.now() - start);
  }

  const oursMs = median(ours);
  const peerMs = median(peer);
  console.log(
    [
      `formula page ${ROWS}x${COLS} after one edit: ${oursMs.toFixed(1)} ms (median of ${ROUNDS}), ` +
        `${evaluations} evaluations, ${attempts} engine parses for ${ROWS * COLS} formula cells`,
      `bare engine parse of the same formulas: ${peerMs.toFixed(1)} ms`,
      `ratio workbook / bare parse: ${(oursMs / peerMs).toFixed(2)}`,
    ].join("\n"),
  );
});
