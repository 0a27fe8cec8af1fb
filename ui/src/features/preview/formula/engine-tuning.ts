// Faster stand-ins for two engine internals, same results: its array flattening concatenates
// (quadratic in a range's size) and its per-call name lists are searched linearly.
import FormulaParser from "fast-formula-parser";

interface NameList {
  includes(name: string): boolean;
}

type Tunable = Record<"funsNullAs0" | "funsNeedContextAndNoDataRetrieve" | "funsNeedContext" | "funsPreserveRef", NameList>;

function flattenDeep(values: unknown[]): unknown[] {
  const out: unknown[] = [];
  const walk = (items: unknown[]) => {
    for (const item of items) {
      if (Array.isArray(item)) walk(item);
      else out.push(item);
    }
  };
  walk(values);
  return out;
}

let helpersTuned = false;

export function tuneParser(parser: FormulaParser): void {
  if (!helpersTuned) {
    (FormulaParser.FormulaHelpers as { flattenDeep: typeof flattenDeep }).flattenDeep = flattenDeep;
    helpersTuned = true;
  }
  const lists = parser as unknown as Tunable;
  for (const key of ["funsNullAs0", "funsNeedContextAndNoDataRetrieve", "funsNeedContext", "funsPreserveRef"] as const) {
    const names = new Set(lists[key] as unknown as string[]);
    lists[key] = { includes: (name) => names.has(name) };
  }
}
