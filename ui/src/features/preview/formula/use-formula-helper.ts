// The formula helper's state for the preview: highlighted ranges, suggestions and the keys,
// clicks and blur of the formula bar that act on them.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { CellValue } from "../../../model/records";
import {
  emptyFormulaHelper,
  suggestionKey,
  suggestionText,
  updateFormulaHelper,
  type FormulaHelperState,
} from "./formula-helper";

/** After the bar loses the focus the list stays this long, so a click on an entry still lands. */
export const BLUR_DELAY_MS = 200;

export interface FormulaHelper extends FormulaHelperState {
  /** Runs on the text being edited or selected. */
  update(value: CellValue | undefined): void;
  /** Picks a suggestion: writes "=NAME(" through `write` and empties the suggestions. */
  apply(name: string): void;
  /** The formula bar's key handler; returns whether the key acted on the suggestions. */
  onKeyDown(event: KeyboardEvent<HTMLElement>): boolean;
  /** The formula bar's blur handler. */
  onBlur(): void;
}

export function useFormulaHelper(functionNames: readonly string[], write: (text: string) => void): FormulaHelper {
  const [state, setState] = useState<FormulaHelperState>(emptyFormulaHelper);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const cancelBlur = () => {
    if (blurTimer.current !== undefined) clearTimeout(blurTimer.current);
    blurTimer.current = undefined;
  };
  useEffect(() => cancelBlur, []);

  const update = useCallback(
    (value: CellValue | undefined) => {
      cancelBlur();
      setState(updateFormulaHelper(value, functionNames));
    },
    [functionNames],
  );
  const apply = useCallback(
    (name: string) => {
      write(suggestionText(name));
      setState((s) => ({ ...s, suggestions: [], current: 0 }));
    },
    [write],
  );
  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const result = suggestionKey(state, event.key);
      if (!result.handled) return false;
      event.preventDefault();
      setState(result.state);
      if (result.apply !== undefined) apply(result.apply);
      return true;
    },
    [apply, state],
  );
  const onBlur = useCallback(() => {
    cancelBlur();
    blurTimer.current = setTimeout(() => {
      blurTimer.current = undefined;
      setState(emptyFormulaHelper);
    }, BLUR_DELAY_MS);
  }, []);

  return { ...state, update, apply, onKeyDown, onBlur };
}
