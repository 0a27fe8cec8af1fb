import { act, createRef } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData, type PreviewData, type SharedData } from "../../model/records";
import type { ExportHandle } from "../../model/screens";
import { installFakeNative } from "../../testing/fake-native";
import { ExportScreen } from "./export-screen";

function mount(shared: SharedData = emptySharedData(), lastPreview: PreviewData | null = null, desktop = true) {
  const native = installFakeNative();
  if (desktop) native.answer("plugin:path|resolve_directory", () => "/home/u/Desktop");
  else native.fail("plugin:path|resolve_directory", "no desktop");
  native.answer("plugin:path|join", ({ paths }) => (paths as string[]).join("/"));
  native.answer("plugin:dialog|message", () => null);
  const ref = createRef<ExportHandle>();
  const addLog = vi.fn();
  render(<ExportScreen ref={ref} sharedData={shared} lastPreviewData={lastPreview} addLog={addLog} />);
  const config = () => ref.current!.getConfig();
  return { native, ref, addLog, config, user: userEvent.setup() };
}

const shown: SharedData = {
  ...emptySharedData(),
  columns: ["Name", "Qty", "Name", 2024],
  fileName: "a.csv",
  fileId: "id-a",
  filePath: "/in/a.csv",
};

describe("ExportScreen", () => {
  it("starts with PDF, the default options, every sample column and the desktop folder", async () => {
    const t = mount();
    await waitFor(() => expect(t.config().exportPath).toBe("/home/u/Desktop/Tarnwheel_ldgr_Exports"));
    expect(t.config()).toEqual({
      format: "pdf",
      options: {
        skipDuplicates: false,
        skipEmptyRows: true,
        skipEmptyColumns: false,
        includeHeader: true,
        freezeHeader: false,
        autoSizeColumns: true,
      },
      exportPath: "/home/u/Desktop/Tarnwheel_ldgr_Exports",
      selectedColumnIndices: [0, 1, 2, 3, 4, 5, 6, 7],
    });
    expect(screen.getAllByRole("button", { pressed: false })).toHaveLength(15);
    expect(screen.getByRole("button", { pressed: true })).toHaveTextContent("PDFPDF Document");
    expect(screen.getByRole("checkbox", { name: "Unit Cost" })).toBeChecked();
  });

  it("leaves the folder empty when the desktop cannot be found", async () => {
    const t = mount(emptySharedData(), null, false);
    await act(async () => undefined);
    expect(t.native.callsTo("plugin:path|resolve_directory")).toHaveLength(1);
    expect(t.config().exportPath).toBe("");
  });

  it("logs format and option choices", async () => {
    const t = mount();
    await t.user.click(screen.getByRole("button", { name: /VCF/ }));
    await t.user.click(screen.getByRole("checkbox", { name: "Skip Duplicates" }));
    await t.user.click(screen.getByRole("checkbox", { name: "Skip Empty Rows" }));
    expect(t.config().format).toBe("vcard");
    expect(t.config().options).toMatchObject({ skipDuplicates: true, skipEmptyRows: false });
    expect(t.addLog.mock.calls).toEqual([
      ["Format Selected", "Selected export format: vcard Format"],
      ["Option Toggled", "skipDuplicates -> true"],
      ["Option Toggled", "skipEmptyRows -> false"],
    ]);
  });

  it("checks repeated names together and takes the shown file's columns as the preview left them", async () => {
    const preview: PreviewData = {
      columns: ["Name", "New Col", "Qty", "Name", 2024],
      tableData: [],
      cellStyles: [],
      activeSheet: "Data",
      fileId: "id-a",
    };
    const t = mount(shown, preview);
    expect(screen.getAllByRole("checkbox", { name: "Name" })).toHaveLength(2);
    await t.user.click(screen.getAllByRole("checkbox", { name: "Name" })[1]);
    expect(t.config().selectedColumnIndices).toEqual([1, 2, 4]);
    await t.user.click(screen.getByRole("button", { name: "Deselect All" }));
    expect(t.config().selectedColumnIndices).toEqual([]);
    await t.user.click(screen.getByRole("button", { name: "Select All" }));
    expect(t.config().selectedColumnIndices).toEqual([0, 1, 2, 3, 4]);
  });

  it("ignores a preview taken from another file", () => {
    const stale: PreviewData = { columns: ["X"], tableData: [], cellStyles: [], activeSheet: "S", fileId: "id-b" };
    mount(shown, stale);
    expect(screen.getAllByRole("checkbox").map((box) => box.parentElement?.textContent)).toContain("2024");
    expect(screen.queryByRole("checkbox", { name: "X" })).toBeNull();
  });

  it("browses for a folder, keeps it on cancel, and reports a failing dialog", async () => {
    const t = mount();
    const answers: Array<() => unknown> = [
      () => "/picked",
      () => null,
      () => {
        throw "Dialog backend missing";
      },
    ];
    t.native.answer("plugin:dialog|open", () => answers.shift()!());
    const browse = screen.getByRole("button", { name: "Browse" });
    await t.user.click(browse);
    await waitFor(() => expect(t.config().exportPath).toBe("/picked"));
    await t.user.click(browse);
    await t.user.click(browse);
    await waitFor(() =>
      expect(t.native.callsTo("plugin:dialog|message")).toEqual([
        { message: "Failed to select directory:\nDialog backend missing", title: "Directory Error", kind: "error" },
      ]),
    );
    expect(t.config().exportPath).toBe("/picked");
    expect(t.native.callsTo("plugin:dialog|open")[0]).toEqual({
      directory: true,
      multiple: false,
      title: "Select Destination Folder",
    });
  });

  it("shows the overlay with the rounded progress until exporting ends", async () => {
    const t = mount();
    await waitFor(() => expect(t.native.listenerCount("export-progress")).toBe(1));
    act(() => t.ref.current!.setExporting(true));
    expect(screen.getByRole("dialog", { name: "Exporting Data..." })).toHaveTextContent("0% Complete");
    act(() => t.native.emit("export-progress", { current: 1, total: 3, percentage: 33.5 }));
    expect(screen.getByText("34% Complete")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveStyle({ width: "34%" });
    act(() => t.ref.current!.setExporting(false));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => t.ref.current!.setExporting(true));
    expect(screen.getByText("0% Complete")).toBeInTheDocument();
  });
});
