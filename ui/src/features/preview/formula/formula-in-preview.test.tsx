import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SharedData } from "../../../model/records";
import { PreviewScreen } from "../preview-screen";

const data: SharedData = {
  columns: [],
  tableData: [],
  cellStyles: [],
  fileName: "sales.csv",
  fileId: "f1",
  filePath: "/in/sales.csv",
  sheets: [{ name: "Data", columns: ["Name", "Qty"], data: [["a", 3], ["b", 4], ["=B2+B3", "=su"]], total_rows: 3 }],
};

function mount() {
  render(<PreviewScreen sharedData={data} importedFiles={[]} addLog={vi.fn()} onFileSelect={vi.fn()} />);
}

describe("formulas in the preview", () => {
  it("shows a formula's value and marks the cells it names while it is selected", () => {
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Enable Edit" }));
    const a4 = screen.getByRole("textbox", { name: "A4" });
    expect(a4).toHaveTextContent("7");
    fireEvent.mouseDown(a4.closest("td")!);
    expect(screen.getByRole("textbox", { name: "Formula bar" })).toHaveValue("=B2+B3");
    const ringed = (address: string) => (screen.getByRole("textbox", { name: address }).closest("td") as HTMLElement).style.boxShadow.includes("#a855f7");
    expect(["B2", "B3", "A2", "B4"].map(ringed)).toEqual([true, true, false, false]);
  });

  it("offers function names only while cells may be edited", () => {
    mount();
    const bar = screen.getByRole("textbox", { name: "Formula bar" });
    fireEvent.click(screen.getByRole("button", { name: "Enable Edit" }));
    fireEvent.mouseDown(screen.getByRole("textbox", { name: "B4" }).closest("td")!);
    fireEvent.click(screen.getByRole("button", { name: "Editing Mode" }));
    fireEvent.focus(bar);
    expect(screen.queryByRole("listbox", { name: "Function suggestions" })).toBeNull();
    fireEvent.keyDown(bar, { key: "Enter" });
    expect(bar).toHaveValue("=su");

    fireEvent.click(screen.getByRole("button", { name: "Enable Edit" }));
    fireEvent.focus(bar);
    expect(screen.getByRole("listbox", { name: "Function suggestions" })).toBeInTheDocument();
    fireEvent.keyDown(bar, { key: "Enter" });
    expect(bar).toHaveValue("=SUM(");
  });
});
