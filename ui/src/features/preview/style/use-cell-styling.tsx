// The style toolbar wired to the working sheet's style rows and the grid's selection.
import { useState, type ReactNode } from "react";
import type { StyleRow } from "../../../model/records";
import { applyCellStyle, currentCellStyle, type GridCell, type StyleSelection } from "./apply-cell-style";
import { DEFAULT_BORDER_COLOR } from "./toolbar-choices";
import { StyleToolbar } from "./style-toolbar";

export interface CellStylingOptions {
  styles: StyleRow[];
  selected: GridCell;
  range: StyleSelection["range"];
  setStyles: (styles: StyleRow[]) => void;
}

/** The toolbar for the selected cells; the border colour lives as long as the screen. */
export function useCellStyling({ styles, selected, range, setStyles }: CellStylingOptions): ReactNode {
  const [borderColor, setBorderColor] = useState(DEFAULT_BORDER_COLOR);
  return (
    <StyleToolbar
      style={currentCellStyle(styles, selected)}
      borderColor={borderColor}
      onBorderColor={setBorderColor}
      onChange={(change) => setStyles(applyCellStyle(styles, { cell: selected, range }, change, borderColor))}
    />
  );
}
