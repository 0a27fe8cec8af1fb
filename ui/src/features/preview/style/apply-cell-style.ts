// Style changes from the toolbar applied to the selected cells' style objects.
import type { CellStyle, StyleRow } from "../../../model/records";
import type { CellPosition } from "../grid-ops";

/** A cell of the grid: data row (-1 for the header row) and column. */
export type GridCell = CellPosition;

export interface StyleSelection {
  /** The selected cell. */
  cell: GridCell;
  /** The selection range; either end may be the larger. */
  range: { start: GridCell; end: GridCell } | null;
}

export type BorderType = "all" | "outside" | "inside" | "none";

/** The keys the toolbar sets directly (the border keys go through `borderType`). */
export type StyleKey =
  | "fontWeight"
  | "fontStyle"
  | "textDecoration"
  | "fontFamily"
  | "fontSize"
  | "textAlign"
  | "color"
  | "backgroundColor";

/** One change: a style key with its value, a border type, or a border colour. */
export type StyleChange = { [K in StyleKey]: { [P in K]: string } }[StyleKey] | { borderType: BorderType } | { borderColor: string };

const BORDER_KEYS = ["border", "borderTop", "borderBottom", "borderLeft", "borderRight"] as const;

// A repeated choice of these turns them back to their plain value instead of removing them.
const PLAIN_VALUES: Partial<Record<StyleKey, string>> = {
  fontWeight: "normal",
  fontStyle: "normal",
  textDecoration: "none",
};

export function borderLine(color: string): string {
  return `1px solid ${color}`;
}

/** Rows and columns of the selection range (or the selected cell), least first. */
export function selectionBounds({ cell, range }: StyleSelection) {
  const start = range?.start ?? cell;
  const end = range?.end ?? cell;
  return {
    top: Math.min(start.row, end.row),
    bottom: Math.max(start.row, end.row),
    left: Math.min(start.col, end.col),
    right: Math.max(start.col, end.col),
  };
}

type Bounds = ReturnType<typeof selectionBounds>;

function changedStyle(old: CellStyle, change: StyleChange, borderColor: string, at: GridCell, bounds: Bounds): CellStyle {
  const style: CellStyle = { ...old };
  if ("borderType" in change) {
    const line = borderLine(borderColor);
    const { row, col } = at;
    switch (change.borderType) {
      case "none":
        for (const key of BORDER_KEYS) delete style[key];
        break;
      case "all":
        for (const key of BORDER_KEYS) style[key] = line;
        break;
      case "outside":
        if (row === bounds.top) style.borderTop = line;
        if (row === bounds.bottom) style.borderBottom = line;
        if (col === bounds.left) style.borderLeft = line;
        if (col === bounds.right) style.borderRight = line;
        break;
      case "inside":
        if (row !== bounds.top) style.borderTop = line;
        if (row !== bounds.bottom) style.borderBottom = line;
        if (col !== bounds.left) style.borderLeft = line;
        if (col !== bounds.right) style.borderRight = line;
        break;
    }
    return style;
  }
  if ("borderColor" in change) {
    for (const key of BORDER_KEYS) if (style[key] !== undefined) style[key] = borderLine(change.borderColor);
    return style;
  }
  const [key, value] = Object.entries(change)[0] as [StyleKey, string];
  if (style[key] === value) {
    const plain = PLAIN_VALUES[key];
    if (plain === undefined) delete style[key];
    else style[key] = plain;
  } else {
    style[key] = value;
  }
  return style;
}

/**
 * The style rows after applying one change to every cell of the selection. Style row 0 belongs
 * to the header row, row i + 1 to data row i; missing rows and entries are created empty. The
 * given rows are not changed: touched rows and cells are new objects, the others are shared.
 */
export function applyCellStyle(
  styleRows: readonly StyleRow[],
  selection: StyleSelection,
  change: StyleChange,
  borderColor: string,
): StyleRow[] {
  const bounds = selectionBounds(selection);
  const rows = [...styleRows];
  for (let row = bounds.top; row <= bounds.bottom; row++) {
    const index = row + 1;
    while (rows.length <= index) rows.push([]);
    const styles = [...(rows[index] ?? [])];
    for (let col = styles.length; col < bounds.left; col++) styles[col] ??= {};
    for (let col = bounds.left; col <= bounds.right; col++) {
      styles[col] = changedStyle(styles[col] ?? {}, change, borderColor, { row, col }, bounds);
    }
    rows[index] = styles;
  }
  return rows;
}

/** The style of the selected cell, or an empty object. */
export function currentCellStyle(styleRows: readonly StyleRow[], cell: GridCell): CellStyle {
  return styleRows[cell.row + 1]?.[cell.col] ?? {};
}
