// The few parts of the engine's untyped module that the workbook uses.
declare module "fast-formula-parser" {
  export interface CellRef {
    sheet?: string;
    row: number;
    col: number;
  }
  export interface RangeRef {
    sheet?: string;
    from: { row: number; col: number };
    to: { row: number; col: number };
  }
  export class FormulaError extends Error {
    constructor(error: string, message?: string, details?: unknown);
    readonly error: string;
    readonly details: unknown;
    static readonly DIV0: FormulaError;
    static readonly NA: FormulaError;
    static readonly NAME: FormulaError;
    static readonly NUM: FormulaError;
    static readonly REF: FormulaError;
    static readonly VALUE: FormulaError;
  }
  export type EngineFunction = (...args: unknown[]) => unknown;
  export interface ParserConfig {
    onCell?: (ref: CellRef) => unknown;
    onRange?: (ref: RangeRef) => unknown[][];
  }
  export default class FormulaParser {
    constructor(config?: ParserConfig);
    static readonly FormulaError: typeof FormulaError;
    static readonly FormulaHelpers: object;
    functions: Record<string, EngineFunction>;
    parse(text: string, position: CellRef & { sheet: string }, allowReturnArray?: boolean): unknown;
    supportedFunctions(): string[];
  }
}

declare module "fast-formula-parser/grammar/lexing" {
  const lexing: { lex(text: string): unknown };
  export default lexing;
}
