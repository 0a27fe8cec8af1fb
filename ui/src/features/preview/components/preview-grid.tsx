import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cellText } from "../../../model/cell-text";
import type { CellValue, Row } from "../../../model/records";
import type { CellPosition, CellRange, SortState, WorkingSheet } from "../grid-ops";
import type { GridActions } from "../hooks/use-preview-state";
import { drawnWindow, kBlankRows, sameWindow, type DrawnWindow, type ShownRow } from "../sheet-view";
import { kColumnWidth, kRowHeight, kRowNumberWidth } from "./grid-cells";
import { BlankRow, DataRow, GridColumns, HeaderRow, LettersRow, kNoMarks, type RowMarks } from "./grid-rows";

// Without layout (tests, a hidden page) the grid assumes a large screen.
const kFallbackWidth = 1600;
const kFallbackHeight = 1200;
// The letters row and the header row stand above the rows that scroll.
const kAboveRows = 24 + kRowHeight;

interface PreviewGridProps {
  /** Names the file, sheet and page shown; another one is shown from its top left corner. */
  shownPart: string;
  sheet: WorkingSheet;
  shown: ShownRow[];
  zoom: number;
  editMode: boolean;
  sort: SortState | null;
  selected: CellPosition;
  selectionRange: CellRange | null;
  highlighted: CellRange[];
  evaluateCell: (value: CellValue, row: number, col: number) => string;
  actions: GridActions;
  onEditEnd: () => void;
}

// A row without formulas shows its own texts, whatever the formula values do; giving it a
// fixed evaluator keeps it from redrawing each time they are worked out anew.
const formulaRows = new WeakMap<Row, boolean>();
const ownText = (value: CellValue) => cellText(value);

function hasFormula(row: Row): boolean {
  let found = formulaRows.get(row);
  if (found === undefined) {
    found = row.some((cell) => typeof cell === "string" && cell.startsWith("="));
    formulaRows.set(row, found);
  }
  return found;
}

function marksFor(row: number, selected: CellPosition, range: CellRange | null): RowMarks {
  const selectedCol = selected.row === row ? selected.col : -1;
  const within = range !== null && row >= range.minRow && row <= range.maxRow;
  if (selectedCol < 0 && !within) return kNoMarks;
  return { selectedCol, rangeMin: within ? range.minCol : -1, rangeMax: within ? range.maxCol : -1 };
}

interface Drawn {
  cols: DrawnWindow;
  rows: DrawnWindow;
}

function drawnPart(el: HTMLDivElement | null, columnCount: number, rowCount: number, zoom: number): Drawn {
  const width = el?.clientWidth || kFallbackWidth;
  const height = el?.clientHeight || kFallbackHeight;
  const left = (el?.scrollLeft ?? 0) - kRowNumberWidth * zoom;
  const top = (el?.scrollTop ?? 0) - kAboveRows * zoom;
  return {
    cols: drawnWindow(columnCount, left, width, kColumnWidth * zoom, 6),
    rows: drawnWindow(rowCount, top, height, kRowHeight * zoom, 12),
  };
}

/**
 * The sheet's page as a table of which only the part in view (and a margin) is in the DOM:
 * spacers stand for the rows and columns around it, so scrolling stays smooth at any width.
 */
export function PreviewGrid(props: PreviewGridProps) {
  const { sheet, shown, zoom, actions } = props;
  // Delimited text may hold records wider than its first one: their cells are drawn too.
  const columnCount = useMemo(
    () => shown.reduce((widest, row) => Math.max(widest, row.cells.length), sheet.columns.length),
    [shown, sheet.columns],
  );
  const bodyCount = shown.length + kBlankRows;
  const scroller = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState<Drawn>(() => drawnPart(null, columnCount, bodyCount, zoom));

  const measure = useCallback(() => {
    const next = drawnPart(scroller.current, columnCount, bodyCount, zoom);
    setDrawn((d) => (sameWindow(d.cols, next.cols) && sameWindow(d.rows, next.rows) ? d : next));
  }, [columnCount, bodyCount, zoom]);

  const { shownPart } = props;
  useEffect(() => {
    scroller.current?.scrollTo?.(0, 0);
  }, [shownPart]);

  useEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const { cols, rows } = drawn;
  const marks = (row: number) => marksFor(row, props.selected, props.selectionRange);
  const body = [];
  for (let i = rows.start; i < Math.min(rows.end, bodyCount); i++) {
    if (i < shown.length) {
      const { position, cells } = shown[i];
      body.push(
        <DataRow
          key={position}
          position={position}
          cells={cells}
          styleRow={sheet.styles[position + 1]}
          columnCount={columnCount}
          cols={cols}
          {...marks(position)}
          highlighted={props.highlighted}
          editMode={props.editMode}
          evaluateCell={hasFormula(cells) ? props.evaluateCell : ownText}
          actions={actions}
          onEditEnd={props.onEditEnd}
        />,
      );
    } else {
      const position = sheet.data.length + i - shown.length;
      body.push(
        <BlankRow
          key={`blank-${position}`}
          position={position}
          names={sheet.columns.length}
          columnCount={columnCount}
          cols={cols}
          actions={actions}
        />,
      );
    }
  }

  return (
    <div ref={scroller} onScroll={measure} className="min-h-0 flex-1 overflow-auto bg-white dark:bg-gray-900" data-testid="grid-scroller">
      <table
        className="border-separate border-spacing-0"
        style={{ zoom, tableLayout: "fixed", width: kRowNumberWidth + columnCount * kColumnWidth }}
      >
        <colgroup>
          <col style={{ width: kRowNumberWidth }} />
          <GridColumns cols={cols} columnCount={columnCount} />
        </colgroup>
        <thead>
          <LettersRow cols={cols} columnCount={columnCount} />
        </thead>
        <tbody>
          <HeaderRow
            columns={sheet.columns}
            columnCount={columnCount}
            styleRow={sheet.styles[0]}
            cols={cols}
            {...marks(-1)}
            editMode={props.editMode}
            sort={props.sort}
            actions={actions}
          />
          {rows.start > 0 && <tr aria-hidden="true" style={{ height: rows.start * kRowHeight }} />}
          {body}
          {rows.end < bodyCount && <tr aria-hidden="true" style={{ height: (bodyCount - rows.end) * kRowHeight }} />}
        </tbody>
      </table>
    </div>
  );
}
