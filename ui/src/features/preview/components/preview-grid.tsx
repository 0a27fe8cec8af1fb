import { useCallback, useEffect, useRef, useState } from "react";
import type { CellValue } from "../../../model/records";
import type { CellPosition, CellRange, SortState, WorkingSheet } from "../grid-ops";
import type { GridActions } from "../hooks/use-preview-state";
import { columnWindow, kBlankRows, type ColumnWindow, type ShownRow } from "../sheet-view";
import { kColumnWidth, kRowNumberWidth } from "./grid-cells";
import { BlankRow, DataRow, GridColumns, HeaderRow, LettersRow, kNoMarks, type RowMarks } from "./grid-rows";

// Without layout (tests, a hidden page) the grid assumes a wide screen.
const kFallbackWidth = 1600;

interface PreviewGridProps {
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

function marksFor(row: number, selected: CellPosition, range: CellRange | null): RowMarks {
  const selectedCol = selected.row === row ? selected.col : -1;
  const within = range !== null && row >= range.minRow && row <= range.maxRow;
  if (selectedCol < 0 && !within) return kNoMarks;
  return { selectedCol, rangeMin: within ? range.minCol : -1, rangeMax: within ? range.maxCol : -1 };
}

export function PreviewGrid(props: PreviewGridProps) {
  const { sheet, zoom, actions } = props;
  const columnCount = sheet.columns.length;
  const scroller = useRef<HTMLDivElement>(null);
  const [window, setWindow] = useState<ColumnWindow>(() =>
    columnWindow(columnCount, 0, kFallbackWidth, kColumnWidth * zoom),
  );

  const measure = useCallback(() => {
    const el = scroller.current;
    const width = el?.clientWidth || kFallbackWidth;
    const left = (el?.scrollLeft ?? 0) - kRowNumberWidth * zoom;
    const next = columnWindow(columnCount, left, width, kColumnWidth * zoom);
    setWindow((w) => (w.start === next.start && w.end === next.end ? w : next));
  }, [columnCount, zoom]);

  useEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  const marks = (row: number) => marksFor(row, props.selected, props.selectionRange);
  const blank = Array.from({ length: kBlankRows }, (_, k) => sheet.data.length + k);

  return (
    <div ref={scroller} onScroll={measure} className="min-h-0 flex-1 overflow-auto bg-white" data-testid="grid-scroller">
      <table
        className="border-separate border-spacing-0"
        style={{ zoom, tableLayout: "fixed", width: kRowNumberWidth + columnCount * kColumnWidth }}
      >
        <colgroup>
          <col style={{ width: kRowNumberWidth }} />
          <GridColumns window={window} columnCount={columnCount} />
        </colgroup>
        <thead>
          <LettersRow window={window} columnCount={columnCount} />
        </thead>
        <tbody>
          <HeaderRow
            columns={sheet.columns}
            styleRow={sheet.styles[0]}
            window={window}
            {...marks(-1)}
            editMode={props.editMode}
            sort={props.sort}
            actions={actions}
          />
          {props.shown.map(({ position, cells }) => (
            <DataRow
              key={position}
              position={position}
              cells={cells}
              styleRow={sheet.styles[position + 1]}
              columnCount={columnCount}
              window={window}
              {...marks(position)}
              highlighted={props.highlighted}
              editMode={props.editMode}
              evaluateCell={props.evaluateCell}
              actions={actions}
              onEditEnd={props.onEditEnd}
            />
          ))}
          {blank.map((position) => (
            <BlankRow key={`blank-${position}`} position={position} columnCount={columnCount} window={window} actions={actions} />
          ))}
        </tbody>
      </table>
    </div>
  );
}
