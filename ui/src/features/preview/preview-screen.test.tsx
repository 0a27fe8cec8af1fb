import { createRef } from "react";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData, type QueueItem, type SharedData, type SheetData } from "../../model/records";
import type { PreviewHandle } from "../../model/screens";
import { PreviewScreen } from "./preview-screen";

function sheet(name: string, columns: SheetData["columns"], data: SheetData["data"], styles?: SheetData["styles"]): SheetData {
  return { name, columns, data, styles, total_rows: data.length };
}

function shared(sheets: SheetData[], fileName = "book.xlsx", fileId = "f1"): SharedData {
  return { columns: [], tableData: [], cellStyles: [], fileName, fileId, filePath: `/tmp/${fileName}`, sheets };
}

const queue: QueueItem[] = [
  { id: "f1", name: "book.xlsx", path: "/tmp/book.xlsx", size: "Loaded", status: "Ready" },
  { id: "f2", name: "book.xlsx", path: "/other/book.xlsx", size: "Loaded", status: "Ready" },
];

function mount(data: SharedData, files: QueueItem[] = queue) {
  const addLog = vi.fn();
  const onFileSelect = vi.fn();
  const ref = createRef<PreviewHandle>();
  const view = render(<PreviewScreen ref={ref} sharedData={data} importedFiles={files} addLog={addLog} onFileSelect={onFileSelect} />);
  const rerender = (next: SharedData) =>
    view.rerender(<PreviewScreen ref={ref} sharedData={next} importedFiles={files} addLog={addLog} onFileSelect={onFileSelect} />);
  return { addLog, onFileSelect, ref, rerender };
}

const rowNumbers = () => screen.getAllByRole("rowheader").map((th) => th.textContent);
const cell = (address: string) => screen.getByRole("textbox", { name: address });
const enableEdit = () => fireEvent.click(screen.getByRole("button", { name: "Enable Edit" }));

function rightClick(element: HTMLElement) {
  fireEvent.contextMenu(element.closest("td") ?? element, { clientX: 10, clientY: 10 });
}

describe("PreviewScreen", () => {
  it("shows the placeholder of an empty queue", () => {
    mount(emptySharedData(), []);
    expect(screen.getByRole("combobox", { name: "File" })).toHaveDisplayValue("Untitled.xlsx");
    expect(screen.getAllByRole("columnheader").map((th) => th.textContent)).toEqual(["A", "B", "C"]);
    expect(rowNumbers()).toEqual(["1", "2", "3", ...Array.from({ length: 20 }, (_, k) => String(k + 4))]);
    expect(screen.getByRole("tab", { name: "Sheet 1" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("2 rows, 3 columns")).toBeInTheDocument();
    expect(screen.getByText("Page 1 of 1")).toBeInTheDocument();
    expect(screen.getByText("Total Rows: 2")).toBeInTheDocument();
  });

  it("a filter that no row passes leaves the blank rows, page 1 of 1 and Next disabled", () => {
    mount(shared([sheet("S", ["Name"], [["pear"], ["apple"]])]));
    fireEvent.change(screen.getByPlaceholderText("Filter data..."), { target: { value: "APP" } });
    expect(rowNumbers().slice(0, 3)).toEqual(["1", "3", "4"]);
    fireEvent.change(screen.getByPlaceholderText("Filter data..."), { target: { value: "kiwi" } });
    expect(rowNumbers()).toEqual(["1", ...Array.from({ length: 20 }, (_, k) => String(k + 4))]);
    expect(screen.getByText("Page 1 of 1")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Next" })).toBeDisabled();
    expect(screen.getByText("Total Rows: 2")).toBeInTheDocument();
  });

  it("logs an edit only when the text changed, quoting both texts", () => {
    const { addLog } = mount(shared([sheet("Sheet1", ["Qty", "Note"], [[11, null]])]));
    enableEdit();
    expect(screen.getByRole("button", { name: "Editing Mode" })).toBeInTheDocument();
    fireEvent.focus(cell("A2"));
    fireEvent.blur(cell("A2"));
    expect(addLog).not.toHaveBeenCalled();
    cell("B2").textContent = "x";
    fireEvent.blur(cell("B2"));
    expect(addLog).toHaveBeenCalledExactlyOnceWith("Cell Edited", 'Sheet: Sheet1, Row 1, Col Note | "" -> "x"');
    expect(cell("B2")).toHaveTextContent("x");
  });

  it("the formula bar stores every change and logs each one", () => {
    const { addLog, ref } = mount(shared([sheet("S", ["Qty"], [[1]])]));
    const bar = screen.getByRole("textbox", { name: "Formula bar" });
    expect(bar).toHaveAttribute("readonly");
    expect(bar).toHaveAttribute("placeholder", "Enable Edit mode to modify data");
    enableEdit();
    fireEvent.mouseDown(cell("A2").closest("td") as HTMLElement);
    expect(screen.getByLabelText("Cell address")).toHaveTextContent("A2");
    fireEvent.change(bar, { target: { value: "12" } });
    fireEvent.change(bar, { target: { value: "123" } });
    expect(addLog.mock.calls.map((c) => c[1])).toEqual([
      'Sheet: S, Row 1, Col Qty | "1" -> "12"',
      'Sheet: S, Row 1, Col Qty | "12" -> "123"',
    ]);
    fireEvent.mouseDown(screen.getByText("Qty").closest("td") as HTMLElement);
    fireEvent.change(bar, { target: { value: "Amount" } });
    expect(addLog).toHaveBeenCalledTimes(2);
    expect(ref.current?.getData()).toMatchObject({ columns: ["Amount"], tableData: [["123"]], activeSheet: "S", fileId: "f1" });
  });

  it("keeps the menu's row and column commands disabled outside edit mode", () => {
    mount(shared([sheet("S", ["a"], [["x"]])]));
    rightClick(screen.getByText("x"));
    const menu = screen.getByRole("menu");
    const enabled = within(menu)
      .getAllByRole("menuitem")
      .filter((item) => !(item as HTMLButtonElement).disabled)
      .map((item) => item.textContent);
    expect(enabled).toEqual(["Copy"]);
    fireEvent.click(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    enableEdit();
    rightClick(screen.getByText("x"));
    expect(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Delete Row" })).toBeEnabled();
  });

  it("asks about a col, then deletes it with its source mapping", () => {
    const { ref } = mount(shared([sheet("S", ["a", "b"], [["x", "y"]])]));
    enableEdit();
    rightClick(cell("A2"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete Column" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm Deletion" });
    expect(dialog).toHaveTextContent("Are you sure you want to delete this col? This action cannot be undone.");
    expect(within(dialog).getByText("cannot be undone").tagName).toBe("STRONG");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(ref.current?.getData()).toMatchObject({ columns: ["b"], tableData: [["y"]], sourceColumns: [1] });
  });

  it("inserts a row from a blank row at the end, and nothing from the header", () => {
    const { ref } = mount(shared([sheet("S", ["a"], [["x"]])]));
    enableEdit();
    rightClick(screen.getByText("a"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Insert Row Above" }));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.click(document.body);
    const blank = screen.getAllByRole("row").at(-1)?.querySelector("td") as HTMLElement;
    rightClick(blank);
    fireEvent.click(screen.getByRole("menuitem", { name: "Insert Row Above" }));
    expect(ref.current?.getData().tableData).toEqual([["x"], [""]]);
  });

  it("sorts from the header button and logs the direction", () => {
    const { addLog, ref } = mount(shared([sheet("S", ["n"], [["b"], ["a"]])]));
    fireEvent.click(screen.getByRole("button", { name: "Sort by n" }));
    fireEvent.click(screen.getByRole("button", { name: "Sort by n" }));
    expect(addLog.mock.calls).toEqual([
      ["Sorted Data", "Sheet: S, Column: n (asc)"],
      ["Sorted Data", "Sheet: S, Column: n (desc)"],
    ]);
    expect(ref.current?.getData().tableData).toEqual([["b"], ["a"]]);
  });

  it("copies the selected range to the clipboard", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    mount(shared([sheet("S", ["a", "b"], [[0, "x"], [true, null]])]));
    fireEvent.mouseDown(screen.getByText("a").closest("td") as HTMLElement);
    fireEvent.mouseEnter(screen.getByText("true").closest("td") as HTMLElement);
    fireEvent.mouseUp(window);
    fireEvent.mouseEnter(screen.getByText("x").closest("td") as HTMLElement);
    rightClick(screen.getByText("0"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledWith("0\ntrue");
    fireEvent.mouseDown(screen.getByText("a").closest("td") as HTMLElement);
    fireEvent.mouseEnter(screen.getAllByRole("row")[3].querySelectorAll("td")[1]);
    rightClick(screen.getByText("0"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    expect(writeText).toHaveBeenLastCalledWith("0\tx\ntrue\t");
  });

  it("keeps edits over a tab switch and loads another file's first sheet on page 1", () => {
    const first = shared([sheet("One", ["a"], [["x"]]), sheet("Two", ["b"], [["y"]])]);
    const { rerender, onFileSelect } = mount(first);
    enableEdit();
    cell("A1").textContent = "renamed";
    fireEvent.blur(cell("A1"));
    fireEvent.change(screen.getByPlaceholderText("Filter data..."), { target: { value: "y" } });
    fireEvent.click(screen.getByRole("tab", { name: "Two" }));
    expect(cell("A2")).toHaveTextContent("y");
    fireEvent.click(screen.getByRole("tab", { name: "One" }));
    expect(cell("A1")).toHaveTextContent("renamed");
    expect(first.sheets[0].columns).toEqual(["renamed"]);

    // Two queued files of one name are two choices, picked by id.
    const picker = screen.getByRole("combobox", { name: "File" });
    expect(within(picker).getAllByRole("option").map((o) => [o.getAttribute("value"), o.textContent])).toEqual([
      ["f1", "book.xlsx"],
      ["f2", "book.xlsx"],
    ]);
    fireEvent.change(picker, { target: { value: "f2" } });
    expect(onFileSelect).toHaveBeenCalledWith("f2");
    rerender(shared([sheet("Other", ["c"], [["y"], ["z"]])], "book.xlsx", "f2"));
    expect(screen.getByRole("tab", { name: "Other" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByPlaceholderText("Filter data...")).toHaveValue("y");
    expect(screen.getByRole("button", { name: "Editing Mode" })).toBeInTheDocument();
    expect(rowNumbers().slice(0, 2)).toEqual(["1", "2"]);
  });

  it("applies only known style keys, and a numeric font size in pixels", () => {
    const hostile = { color: "#FF0000", fontSize: 14, backgroundImage: "url(x)", backgroundColor: "url(http://x)" };
    mount(shared([sheet("S", ["a"], [["x"]], [[{}], [hostile as never]])]));
    const td = screen.getByText("x").closest("td") as HTMLElement;
    expect(td.style.color).toBe("rgb(255, 0, 0)");
    expect(td.style.fontSize).toBe("14px");
    expect(td.getAttribute("style")).not.toContain("url");
  });
});
