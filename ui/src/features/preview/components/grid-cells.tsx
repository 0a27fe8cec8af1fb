import { memo, useState, type CSSProperties, type FocusEvent, type KeyboardEvent, type MouseEvent } from "react";
import { ArrowDown, ArrowUp } from "lucide-react";
import { cellText } from "../../../model/cell-text";
import type { CellStyle, CellValue } from "../../../model/records";
import { cellStyleCss } from "../cell-style-css";
import type { GridActions } from "../hooks/use-preview-state";

export const kColumnWidth = 120;
export const kRowNumberWidth = 56;
export const kRowHeight = 28;

/** How a cell is marked: 0 none, or a sum of these. */
export const kSelected = 1;
export const kInRange = 2;
export const kReferenced = 4;

const kRangeTint = "linear-gradient(rgba(59,130,246,0.12), rgba(59,130,246,0.12))";

function markedStyle(style: CellStyle | undefined, mark: number): CSSProperties {
  const css = cellStyleCss(style);
  if (mark === 0) return css;
  const rings: string[] = [];
  if (mark & kSelected) rings.push("inset 0 0 0 2px #2563eb");
  else if (mark & kInRange) rings.push("inset 0 0 0 1px #93c5fd");
  if (mark & kReferenced) rings.push("inset 0 0 0 3px #a855f7");
  return {
    ...css,
    boxShadow: rings.join(", "),
    ...(mark & kInRange && !(mark & kSelected) ? { backgroundImage: kRangeTint } : {}),
  };
}

const kCellClass = "h-7 border-r border-b border-gray-200 px-1.5 text-sm whitespace-nowrap dark:border-gray-700 overflow-hidden select-none";

function endEditOnEnter(event: KeyboardEvent<HTMLDivElement>) {
  if (event.key === "Enter") {
    event.preventDefault();
    event.currentTarget.blur();
  }
}

interface EditableTextProps {
  editMode: boolean;
  shown: string;
  /** What the cell holds, put in place of `shown` while it is edited. */
  stored: string;
  onCommit: (text: string) => void;
  label: string;
}

/** In edit mode, plain text edited in place and read back as text when the edit ends. */
function EditableText({ editMode, shown, stored, onCommit, label }: EditableTextProps) {
  // Remounted after each edit, since the browser has replaced the text that React drew.
  const [version, setVersion] = useState(0);
  if (!editMode) return <div className="truncate">{shown}</div>;
  return (
    <div
      key={version}
      role="textbox"
      aria-label={label}
      contentEditable="plaintext-only"
      suppressContentEditableWarning
      className="min-h-5 truncate outline-none select-text"
      onFocus={(event: FocusEvent<HTMLDivElement>) => {
        if (stored !== shown) event.currentTarget.textContent = stored;
      }}
      onKeyDown={endEditOnEnter}
      onBlur={(event: FocusEvent<HTMLDivElement>) => {
        const text = event.currentTarget.textContent ?? "";
        setVersion((v) => v + 1);
        onCommit(text);
      }}
    >
      {shown}
    </div>
  );
}

function openMenu(actions: GridActions, row: number, col: number) {
  return (event: MouseEvent) => {
    event.preventDefault();
    actions.openContextMenu(event.clientX, event.clientY, row, col);
  };
}

interface DataCellProps {
  value: CellValue | undefined;
  style: CellStyle | undefined;
  row: number;
  col: number;
  mark: number;
  editMode: boolean;
  evaluateCell: (value: CellValue, row: number, col: number) => string;
  actions: GridActions;
  onEditEnd: () => void;
  label: string;
}

export const DataCell = memo(function DataCell(props: DataCellProps) {
  const { value, row, col, actions } = props;
  const stored = cellText(value);
  return (
    <td
      className={kCellClass}
      style={markedStyle(props.style, props.mark)}
      onMouseDown={(event) => actions.startSelection(row, col, event.button)}
      onMouseEnter={() => actions.extendSelection(row, col)}
      onContextMenu={openMenu(actions, row, col)}
    >
      <EditableText
        editMode={props.editMode}
        shown={props.evaluateCell(value ?? null, row, col)}
        stored={stored}
        label={props.label}
        onCommit={(text) => {
          actions.storeText(row, col, text);
          props.onEditEnd();
        }}
      />
    </td>
  );
});

interface HeaderCellProps {
  name: CellValue | undefined;
  style: CellStyle | undefined;
  col: number;
  mark: number;
  editMode: boolean;
  /** The direction when this column is the sorted one. */
  sorted: "asc" | "desc" | null;
  actions: GridActions;
  label: string;
}

export const HeaderCell = memo(function HeaderCell({ name, style, col, mark, editMode, sorted, actions, label }: HeaderCellProps) {
  const text = cellText(name);
  const Arrow = sorted === "desc" ? ArrowDown : ArrowUp;
  return (
    <td
      className={`${kCellClass} group bg-gray-50 font-semibold dark:bg-gray-800`}
      style={markedStyle(style, mark)}
      onMouseDown={(event) => actions.startSelection(-1, col, event.button)}
      onMouseEnter={() => actions.extendSelection(-1, col)}
      onContextMenu={openMenu(actions, -1, col)}
    >
      <div className="flex items-center gap-1">
        <div className="min-w-0 flex-1">
          <EditableText
            editMode={editMode}
            shown={text}
            stored={text}
            label={label}
            onCommit={(next) => actions.storeText(-1, col, next)}
          />
        </div>
        <button
          type="button"
          aria-label={`Sort by ${text}`}
          className={`shrink-0 rounded p-0.5 text-gray-500 hover:bg-gray-200 dark:text-gray-400 dark:hover:bg-gray-700 ${sorted ? "visible" : "invisible group-hover:visible"}`}
          onClick={() => actions.sortByColumn(col)}
        >
          <Arrow size={12} />
        </button>
      </div>
    </td>
  );
});

export function BlankCell({ row, col, actions }: { row: number; col: number; actions: GridActions }) {
  return <td className={kCellClass} onContextMenu={openMenu(actions, row, col)} />;
}

/** Past a short row's last cell: drawn for the grid lines, not a cell of the sheet. */
export function FillerCell() {
  return <td className={kCellClass} />;
}

export function RowNumber({ children }: { children: number | string }) {
  return (
    <th
      scope="row"
      className="sticky left-0 z-10 h-7 border-r border-b border-gray-300 bg-gray-100 px-1 text-right text-xs font-normal text-gray-500 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-400"
    >
      {children}
    </th>
  );
}
