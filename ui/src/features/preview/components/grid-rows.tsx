import { memo, type ReactNode } from "react";
import { columnLetter } from "../../../model/cell-text";
import type { CellValue, Row, StyleRow } from "../../../model/records";
import type { CellRange, SortState } from "../grid-ops";
import type { GridActions } from "../hooks/use-preview-state";
import { inRange, type ColumnWindow } from "../sheet-view";
import {
  BlankCell,
  DataCell,
  FillerCell,
  HeaderCell,
  RowNumber,
  kColumnWidth,
  kInRange,
  kReferenced,
  kSelected,
} from "./grid-cells";

/** How one row is marked: the selected column and the range's columns, or -1 where none. */
export interface RowMarks {
  selectedCol: number;
  rangeMin: number;
  rangeMax: number;
}

export const kNoMarks: RowMarks = { selectedCol: -1, rangeMin: -1, rangeMax: -1 };

function cellMark(marks: RowMarks, col: number): number {
  let mark = 0;
  if (marks.selectedCol === col) mark |= kSelected;
  if (col >= marks.rangeMin && col <= marks.rangeMax) mark |= kInRange;
  return mark;
}

/** The cells of the window, with spacers standing for the columns left and right of it. */
function windowed(window: ColumnWindow, columnCount: number, cell: (col: number) => ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  if (window.start > 0) out.push(<td key="before" aria-hidden="true" />);
  for (let col = window.start; col < window.end; col++) out.push(cell(col));
  if (window.end < columnCount) out.push(<td key="after" aria-hidden="true" />);
  return out;
}

export function GridColumns({ window, columnCount }: { window: ColumnWindow; columnCount: number }) {
  const cols: ReactNode[] = [];
  if (window.start > 0) cols.push(<col key="before" style={{ width: window.start * kColumnWidth }} />);
  for (let col = window.start; col < window.end; col++) cols.push(<col key={col} style={{ width: kColumnWidth }} />);
  if (window.end < columnCount) cols.push(<col key="after" style={{ width: (columnCount - window.end) * kColumnWidth }} />);
  return <>{cols}</>;
}

export const LettersRow = memo(function LettersRow({ window, columnCount }: { window: ColumnWindow; columnCount: number }) {
  return (
    <tr>
      <td className="sticky top-0 left-0 z-30 h-6 border-r border-b border-gray-300 bg-gray-100" />
      {windowed(window, columnCount, (col) => (
        <th
          key={col}
          scope="col"
          className="sticky top-0 z-20 h-6 border-r border-b border-gray-300 bg-gray-100 text-xs font-normal text-gray-500"
        >
          {columnLetter(col)}
        </th>
      ))}
    </tr>
  );
});

interface HeaderRowProps extends RowMarks {
  columns: Row;
  styleRow: StyleRow | undefined;
  window: ColumnWindow;
  editMode: boolean;
  sort: SortState | null;
  actions: GridActions;
}

export const HeaderRow = memo(function HeaderRow(props: HeaderRowProps) {
  const { columns, styleRow, window, editMode, sort, actions } = props;
  return (
    <tr>
      <RowNumber>1</RowNumber>
      {windowed(window, columns.length, (col) => (
        <HeaderCell
          key={col}
          name={columns[col]}
          style={styleRow?.[col]}
          col={col}
          mark={cellMark(props, col)}
          editMode={editMode}
          sorted={sort?.column === col ? sort.direction : null}
          actions={actions}
          label={`${columnLetter(col)}1`}
        />
      ))}
    </tr>
  );
});

interface DataRowProps extends RowMarks {
  position: number;
  cells: Row;
  styleRow: StyleRow | undefined;
  columnCount: number;
  window: ColumnWindow;
  highlighted: CellRange[];
  editMode: boolean;
  evaluateCell: (value: CellValue, row: number, col: number) => string;
  actions: GridActions;
  onEditEnd: () => void;
}

export const DataRow = memo(function DataRow(props: DataRowProps) {
  const { position, cells, styleRow, highlighted } = props;
  const rowNumber = position + 2;
  return (
    <tr>
      <RowNumber>{rowNumber}</RowNumber>
      {windowed(props.window, props.columnCount, (col) =>
        col >= cells.length ? (
          <FillerCell key={col} />
        ) : (
          <DataCell
            key={col}
            value={cells[col]}
            style={styleRow?.[col]}
            row={position}
            col={col}
            mark={cellMark(props, col) | (highlighted.some((r) => inRange(r, position, col)) ? kReferenced : 0)}
            editMode={props.editMode}
            evaluateCell={props.evaluateCell}
            actions={props.actions}
            onEditEnd={props.onEditEnd}
            label={`${columnLetter(col)}${rowNumber}`}
          />
        ),
      )}
    </tr>
  );
});

export const BlankRow = memo(function BlankRow(props: {
  position: number;
  columnCount: number;
  window: ColumnWindow;
  actions: GridActions;
}) {
  return (
    <tr>
      <RowNumber>{props.position + 2}</RowNumber>
      {windowed(props.window, props.columnCount, (col) => (
        <BlankCell key={col} row={props.position} col={col} actions={props.actions} />
      ))}
    </tr>
  );
});
