// The style toolbar wired to the working sheet's style rows and the grid's selection.
import { useState, type ReactNode } from "react";
import type { StyleRow } from "../../../model/records";
import { applyCellStyle, currentCellStyle, type GridCell, type StyleSelection } from "./apply-cell-style";
import { DEFAULT_BORDER_COLOR } from "./toolbar-choices";
import { StyleToolbar } from "./style-toolbar";

/** The grid's selection range, least ends first. */
export interface SelectedRange {
  minRow: number;
  maxRow: number;
  minCol: number;
  maxCol: number;
}

export interface CellStylingOptions {
  styles: StyleRow[];
  selected: GridCell;
  range: SelectedRange | null;
  setStyles: (styles: StyleRow[]) => void;
}

export function toStyleSelection(selected: GridCell, range: SelectedRange | null): StyleSelection {
  return {
    cell: selected,
    range: range && { start: { row: range.minRow, col: range.minCol }, end: { row: range.maxRow, col: range.maxCol } },
  };
}

/** The toolbar for the selected cells; the border colour lives as long as the screen. */
export function useCellStyling({ styles, selected, range, setStyles }: CellStylingOptions): ReactNode {
  const [borderColor, setBorderColor] = useState(DEFAULT_BORDER_COLOR);
  return (
    <StyleToolbar
      style={currentCellStyle(styles, selected)}
      borderColor={borderColor}
      onBorderColor={setBorderColor}
      onChange={(change) => setStyles(applyCellStyle(styles, toStyleSelection(selected, range), change, borderColor))}
    />
  );
}
