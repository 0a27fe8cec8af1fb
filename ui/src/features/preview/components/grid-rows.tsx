import { memo, type ReactNode } from "react";
import { columnLetter } from "../../../model/cell-text";
import type { CellValue, Row, StyleRow } from "../../../model/records";
import { isReferenced } from "../formula/formula-helper";
import type { CellRange, SortState } from "../grid-ops";
import type { GridActions } from "../hooks/use-preview-state";
import type { DrawnWindow } from "../sheet-view";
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

/** The drawn columns' cells, with spacers standing for the columns left and right of them. */
function windowed(cols: DrawnWindow, columnCount: number, cell: (col: number) => ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  if (cols.start > 0) out.push(<td key="before" aria-hidden="true" />);
  for (let col = cols.start; col < cols.end; col++) out.push(cell(col));
  if (cols.end < columnCount) out.push(<td key="after" aria-hidden="true" />);
  return out;
}

export function GridColumns({ cols, columnCount }: { cols: DrawnWindow; columnCount: number }) {
  const out: ReactNode[] = [];
  if (cols.start > 0) out.push(<col key="before" style={{ width: cols.start * kColumnWidth }} />);
  for (let col = cols.start; col < cols.end; col++) out.push(<col key={col} style={{ width: kColumnWidth }} />);
  if (cols.end < columnCount) out.push(<col key="after" style={{ width: (columnCount - cols.end) * kColumnWidth }} />);
  return <>{out}</>;
}

export const LettersRow = memo(function LettersRow({ cols, columnCount }: { cols: DrawnWindow; columnCount: number }) {
  return (
    <tr>
      <td className="sticky top-0 left-0 z-30 h-6 border-r border-b border-gray-300 bg-gray-100 dark:border-gray-700 dark:bg-gray-800" />
      {windowed(cols, columnCount, (col) => (
        <th
          key={col}
          scope="col"
          className="sticky top-0 z-20 h-6 border-r border-b border-gray-300 bg-gray-100 text-xs font-normal text-gray-500 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-400"
        >
          {columnLetter(col)}
        </th>
      ))}
    </tr>
  );
});

interface HeaderRowProps extends RowMarks {
  columns: Row;
  columnCount: number;
  styleRow: StyleRow | undefined;
  cols: DrawnWindow;
  editMode: boolean;
  sort: SortState | null;
  actions: GridActions;
}

export const HeaderRow = memo(function HeaderRow(props: HeaderRowProps) {
  const { columns, styleRow, cols, editMode, sort, actions } = props;
  return (
    <tr>
      <RowNumber>1</RowNumber>
      {windowed(cols, props.columnCount, (col) =>
        col >= columns.length ? (
          <FillerCell key={col} />
        ) : (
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
        ),
      )}
    </tr>
  );
});

interface DataRowProps extends RowMarks {
  position: number;
  cells: Row;
  styleRow: StyleRow | undefined;
  columnCount: number;
  cols: DrawnWindow;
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
      {windowed(props.cols, props.columnCount, (col) =>
        col >= cells.length ? (
          <FillerCell key={col} />
        ) : (
          <DataCell
            key={col}
            value={cells[col]}
            style={styleRow?.[col]}
            row={position}
            col={col}
            mark={cellMark(props, col) | (isReferenced(highlighted, position, col) ? kReferenced : 0)}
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
  /** Cells past the column names are only drawn. */
  names: number;
  columnCount: number;
  cols: DrawnWindow;
  actions: GridActions;
}) {
  return (
    <tr>
      <RowNumber>{props.position + 2}</RowNumber>
      {windowed(props.cols, props.columnCount, (col) =>
        col < props.names ? <BlankCell key={col} row={props.position} col={col} actions={props.actions} /> : <FillerCell key={col} />,
      )}
    </tr>
  );
});
