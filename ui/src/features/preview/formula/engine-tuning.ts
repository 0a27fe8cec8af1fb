// Faster stand-ins for engine internals, same results: its array flattening concatenates
// (quadratic in a range's size), its per-call name lists are searched linearly, and it lexes
// every formula anew on every evaluation although a page's formula texts rarely change.
import FormulaParser from "fast-formula-parser";
import lexing from "fast-formula-parser/grammar/lexing";

// Enough for a page of formulas and the sheets it reads; the cache starts over when full.
const LEXED_LIMIT = 50_000;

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

function cacheLexing(): void {
  const lex = lexing.lex;
  const lexed = new Map<string, unknown>();
  // The parser only reads the tokens, so one lexing serves every evaluation of a text; a text
  // that fails to lex throws and is not kept.
  lexing.lex = (text) => {
    let result = lexed.get(text);
    if (result === undefined) {
      result = lex(text);
      if (lexed.size >= LEXED_LIMIT) lexed.clear();
      lexed.set(text, result);
    }
    return result;
  };
}

let helpersTuned = false;

export function tuneParser(parser: FormulaParser): void {
  if (!helpersTuned) {
    (FormulaParser.FormulaHelpers as { flattenDeep: typeof flattenDeep }).flattenDeep = flattenDeep;
    cacheLexing();
    helpersTuned = true;
  }
  const lists = parser as unknown as Tunable;
  for (const key of ["funsNullAs0", "funsNeedContextAndNoDataRetrieve", "funsNeedContext", "funsPreserveRef"] as const) {
    const names = new Set(lists[key] as unknown as string[]);
    lists[key] = { includes: (name) => names.has(name) };
  }
}
