// The preview's state joined with the styling and formula support that works on it.
import { useLayoutEffect } from "react";
import { usePreviewExtensions } from "../preview-extensions";
import { usePreviewState, type PreviewStateOptions } from "./use-preview-state";

export function usePreviewPage(options: PreviewStateOptions) {
  const state = usePreviewState(options);
  const { setFormulaHelper, selected, sheet, editMode } = state;
  const extensions = usePreviewExtensions({
    sheet,
    sheets: options.sharedData.sheets,
    activeSheet: state.activeSheet,
    editMode,
    selected,
    range: state.range,
    setStyles: state.setStyles,
    storeText: state.actions.storeText,
  });
  const { updateFormulaHelper } = extensions;
  useLayoutEffect(() => {
    setFormulaHelper(updateFormulaHelper);
  });

  /** Every change in the formula bar is stored at once, each a change of its own. */
  const changeFormulaText = (text: string) => {
    if (!editMode || selected.row >= sheet.data.length) return;
    state.actions.storeText(selected.row, selected.col, text);
    updateFormulaHelper(text);
  };

  return { ...state, extensions, changeFormulaText };
}
