export type Screen = "import" | "preview" | "export";

export interface Move {
  to: Screen;
  log: string;
}

/** Where the footer's Back and Next lead from each screen, and what the log says. */
export const backMoves: Record<Screen, Move | null> = {
  import: null,
  preview: { to: "import", log: "Moved back to File Import screen" },
  export: { to: "preview", log: "Moved back to Data Preview screen" },
};

export const nextMoves: Record<Screen, Move | null> = {
  import: { to: "preview", log: "Moved to Data Preview screen" },
  preview: { to: "export", log: "Moved to Export Settings screen" },
  export: null,
};
