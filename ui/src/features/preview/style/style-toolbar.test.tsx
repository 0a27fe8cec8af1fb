import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { CellStyle, StyleRow } from "../../../model/records";
import { applyCellStyle, currentCellStyle, type StyleSelection } from "./apply-cell-style";
import { DEFAULT_BORDER_COLOR } from "./toolbar-choices";
import { StyleToolbar } from "./style-toolbar";

const selection: StyleSelection = { cell: { row: 0, col: 0 }, range: null };

/** The toolbar over one styled cell, as the grid wires it. */
function Styled({ start, onRows }: { start: CellStyle; onRows: (rows: StyleRow[]) => void }) {
  const [rows, setRows] = useState<StyleRow[]>([[], [start]]);
  const [borderColor, setBorderColor] = useState(DEFAULT_BORDER_COLOR);
  return (
    <StyleToolbar
      style={currentCellStyle(rows, selection.cell)}
      borderColor={borderColor}
      onBorderColor={setBorderColor}
      onChange={(change) => {
        const next = applyCellStyle(rows, selection, change, borderColor);
        setRows(next);
        onRows(next);
      }}
    />
  );
}

function setup(start: CellStyle = {}) {
  const onRows = vi.fn<(rows: StyleRow[]) => void>();
  const user = userEvent.setup();
  render(<Styled start={start} onRows={onRows} />);
  const cell = () => onRows.mock.lastCall?.[0][1][0];
  return { user, onRows, cell };
}

// userEvent walks every pointer step; on a busy machine a case can pass the default limit.
describe("StyleToolbar", { timeout: 20_000 }, () => {
  it("opens a panel while the pointer rests on its button", async () => {
    const { user } = setup();
    expect(screen.queryByRole("button", { name: "Bold" })).toBeNull();
    await user.hover(screen.getByRole("button", { name: "Text" }));
    expect(screen.getByRole("button", { name: "Bold" })).toBeVisible();
    await user.unhover(screen.getByRole("button", { name: "Text" }));
    expect(screen.queryByRole("button", { name: "Bold" })).toBeNull();
  });

  it("marks Bold, and a second Bold leaves normal", async () => {
    const { user, cell } = setup();
    await user.hover(screen.getByRole("button", { name: "Text" }));
    await user.click(screen.getByRole("button", { name: "Bold" }));
    expect(screen.getByRole("button", { name: "Bold" })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: "Bold" }));
    expect(cell()).toEqual({ fontWeight: "normal" });
    expect(screen.getByRole("button", { name: "Bold" })).toHaveAttribute("aria-pressed", "false");
  });

  it.each<[CellStyle, string, string]>([
    [{}, "11", "inherit"],
    [{ fontSize: 11, fontFamily: "serif" }, "11", "serif"],
    [{ fontSize: "24px" }, "24", "inherit"],
  ])("shows the size and font of %j", async (start, size, family) => {
    const { user } = setup(start);
    await user.hover(screen.getByRole("button", { name: "Text" }));
    expect(screen.getByRole("combobox", { name: "Font size" })).toHaveValue(size);
    expect(screen.getByRole("combobox", { name: "Font family" })).toHaveValue(family);
  });

  it("sets a size with px and a family by value", async () => {
    const { user, cell } = setup();
    await user.hover(screen.getByRole("button", { name: "Text" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Font size" }), "16");
    await user.selectOptions(screen.getByRole("combobox", { name: "Font family" }), "Mono");
    expect(cell()).toEqual({ fontSize: "16px", fontFamily: "monospace" });
  });

  it("applies a hex colour at seven characters, and the same colour again removes it", async () => {
    const { user, onRows, cell } = setup();
    await user.hover(screen.getByRole("button", { name: "Text Color" }));
    const field = screen.getByRole("textbox", { name: "Text color hex" });
    await user.type(field, "#12ab3");
    expect(onRows).not.toHaveBeenCalled();
    await user.type(field, "c");
    expect(cell()).toEqual({ color: "#12ab3c" });
    await user.clear(field);
    await user.type(field, "#12ab3c");
    expect(cell()).toEqual({});
  });

  it("makes a border swatch the colour of the next borders and recolours present ones", async () => {
    const { user, cell } = setup({ color: "#000000" });
    await user.hover(screen.getByRole("button", { name: "Borders" }));
    expect(screen.getByRole("button", { name: "Border color #6b7280" })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: "Border color #ef4444" }));
    // A cell without borders gets none.
    expect(cell()).toEqual({ color: "#000000" });
    expect(screen.getByRole("button", { name: "Border color #ef4444" })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: "Outside Borders" }));
    expect(cell()).toMatchObject({ borderTop: "1px solid #ef4444", borderRight: "1px solid #ef4444" });
    await user.click(screen.getByRole("button", { name: "Border color #22c55e" }));
    expect(cell()).toMatchObject({ borderTop: "1px solid #22c55e", borderLeft: "1px solid #22c55e" });
    await user.click(screen.getByRole("button", { name: "No Border" }));
    expect(cell()).toEqual({ color: "#000000" });
  });

  it("toggles a fill swatch and marks alignment", async () => {
    const { user, cell } = setup({ textAlign: "center" });
    await user.hover(screen.getByRole("button", { name: "Alignment" }));
    expect(screen.getByRole("button", { name: "Align Center" })).toHaveAttribute("aria-pressed", "true");
    await user.hover(screen.getByRole("button", { name: "Fill Color" }));
    await user.click(screen.getByRole("button", { name: "Fill color transparent" }));
    expect(cell()).toEqual({ textAlign: "center", backgroundColor: "transparent" });
    await user.click(screen.getByRole("button", { name: "Fill color transparent" }));
    expect(cell()).toEqual({ textAlign: "center" });
  });
});
