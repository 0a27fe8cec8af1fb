// One edit on a page of 500 rows x 20 columns of formulas (chains down column A, products and
// sliding sums across): the time to show every cell again and the number of evaluations, for
// an edit that everything depends on and for one that little depends on, against the bare
// engine parsing the same formulas with their inputs handed to it (the least a full
// evaluation can cost).
import FormulaParser from "fast-formula-parser";
import { it } from "vitest";
import { columnLetter } from "../src/model/cell-text";
import type { Row, SheetData } from "../src/model/records";
import { FormulaWorkbook } from "../src/features/preview/formula/formula-workbook";
import { evaluateCell, refillWorkbook, refreshActiveSheet } from "../src/features/preview/formula/formula-sheets";

const ROWS = 500;
const COLS = 20;
const ROUNDS = 15;

function formulaAt(row: number, col: number): string {
  const r = row + 2; // grid row number
  if (col === 0) return row === 0 ? "=1" : `=A${r - 1}+1`;
  const prev = columnLetter(col - 1);
  if (col % 2 === 1) return `=${prev}${r}*2`;
  return `=SUM(${prev}${Math.max(2, r - 4)}:${prev}${r})`;
}

const page = (): Row[] => Array.from({ length: ROWS }, (_, row) => Array.from({ length: COLS }, (_, col) => formulaAt(row, col)));

/** Milliseconds of this process's processor time: steadier than the clock on a busy machine. */
function cpuMs(): number {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function measure(edit: (rows: Row[], round: number) => void) {
  const columns = Array.from({ length: COLS }, (_, c) => `C${c}`);
  const workbook = new FormulaWorkbook();
  let rows = page();
  const sheet: SheetData = { name: "Sheet1", columns, data: rows, total_rows: ROWS };
  refillWorkbook(workbook, [sheet]);
  const showPage = () => {
    for (let row = 0; row < ROWS; row++) for (let col = 0; col < COLS; col++) evaluateCell(workbook, "Sheet1", rows[row][col], row, col);
  };
  showPage();
  const times: number[] = [];
  const cpu: number[] = [];
  const refresh: number[] = [];
  let evaluations = 0;
  for (let round = 0; round < ROUNDS; round++) {
    // As the grid changes a cell: the list and the edited row are new, the other rows the same.
    rows = [...rows];
    edit(rows, round);
    const before = workbook.evaluations;
    const start = performance.now();
    const startCpu = cpuMs();
    refreshActiveSheet(workbook, "Sheet1", columns, rows);
    refresh.push(performance.now() - start);
    showPage();
    times.push(performance.now() - start);
    cpu.push(cpuMs() - startCpu);
    evaluations = workbook.evaluations - before;
  }
  return { ms: median(times), cpuMs: median(cpu), refreshMs: median(refresh), evaluations };
}

it("formula page after one edit", () => {
  // Peer first, before any workbook tunes the engine: each formula parsed once by the bare
  // engine, every reference answered with constants.
  const bare = new FormulaParser({
    onCell: () => 1,
    onRange: (ref) => Array.from({ length: ref.to.row - ref.from.row + 1 }, () => [1]),
  });
  const formulas = page();
  const peer: number[] = [];
  const peerCpu: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    const startCpu = cpuMs();
    for (let row = 0; row < ROWS; row++)
      for (let col = 0; col < COLS; col++) bare.parse(String(formulas[row][col]).slice(1), { sheet: "Sheet1", row: row + 2, col: col + 1 });
    peer.push(performance.now() - start);
    peerCpu.push(cpuMs() - startCpu);
  }
  const peerMs = median(peer);

  const setCell = (rows: Row[], row: number, col: number, text: string) => {
    rows[row] = [...rows[row]];
    rows[row][col] = text;
  };
  const head = measure((rows, round) => setCell(rows, 0, 0, `=${round + 2}`));
  const leaf = measure((rows, round) => setCell(rows, 250, COLS - 1, `=SUM(S${248 + (round % 3)}:S252)`));
  const cells = ROWS * COLS;
  console.log(
    [
      `formula page ${ROWS}x${COLS} (${cells} formula cells), median of ${ROUNDS} edits:`,
      `  edit of A2, which every cell depends on: ${head.ms.toFixed(1)} ms (${head.cpuMs.toFixed(1)} ms processor), ` +
        `${head.evaluations} evaluations; ${head.refreshMs.toFixed(1)} ms of it to take the rows and forget the dependents`,
      `  edit of one cell nothing reads:          ${leaf.ms.toFixed(1)} ms (${leaf.cpuMs.toFixed(1)} ms processor), ${leaf.evaluations} evaluations`,
      `  bare engine parse of every formula once:  ${peerMs.toFixed(1)} ms (${median(peerCpu).toFixed(1)} ms processor)`,
      `  ratio full re-evaluation / bare parse: ${(head.ms / peerMs).toFixed(2)}; one-cell edit / bare parse: ${(leaf.ms / peerMs).toFixed(2)}`,
    ].join("\n"),
  );
});
