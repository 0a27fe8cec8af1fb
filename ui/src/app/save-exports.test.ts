/// <reference types="node" />
import { describe, expect, it, vi } from "vitest";
import type { FileData, QueueItem, SharedData } from "../model/records";
import { emptySharedData } from "../model/records";
import type { ExportConfig, ExportHandle, SaveExportsDeps } from "../model/screens";
import { installFakeNative } from "../testing/fake-native";
import { saveExports } from "./save-exports";

// The build copies the faces among the assets; here they come from the system's folder.
vi.mock("../features/export/pdf/roboto-fonts", async () => {
  const { robotoFaces } = await import("../../scripts/roboto-faces");
  const { readRobotoFromDisk } = await import("../features/export/pdf/disk-roboto");
  return { ROBOTO_FACES: robotoFaces, loadBundledRoboto: readRobotoFromDisk };
});

const options = {
  skipDuplicates: true,
  skipEmptyRows: true,
  skipEmptyColumns: false,
  includeHeader: true,
  freezeHeader: false,
  autoSizeColumns: true,
};

function queued(id: string, name: string, status: QueueItem["status"] = "Ready"): QueueItem {
  return { id, name, path: `/in/${name}`, size: "Loaded", status };
}

function cached(name: string, totalRows = 3): FileData {
  return { fileName: name, sheets: [{ name: "Data", columns: ["id"], data: [[1], [2]], total_rows: totalRows }] };
}

interface Setup {
  queue?: QueueItem[];
  files?: FileData[];
  config?: Partial<ExportConfig>;
  shared?: SharedData;
}

function setUp({ queue = [], files = [], config = {}, shared = emptySharedData() }: Setup) {
  const native = installFakeNative();
  native.answer("plugin:dialog|message", () => null);
  native.answer("export_preview_data", () => null);
  native.answer("save_pdf_file", () => null);
  const screen = {
    getConfig: (): ExportConfig => ({ format: "csv", options, exportPath: "/out", selectedColumnIndices: [0], ...config }),
    setExporting: vi.fn<(flag: boolean) => void>(),
  };
  let shown: ExportHandle | null = screen;
  const cache = new Map(files.map((file) => [`/in/${file.fileName}`, file]));
  const deps = {
    exportScreen: () => shown,
    importedFiles: () => queue,
    allFilesDataRef: { current: cache },
    sharedData: () => shared,
    lastPreviewData: () => null,
    addLog: vi.fn(),
    revealInFolder: vi.fn(async () => undefined),
    showExportSuccess: vi.fn(),
  } satisfies SaveExportsDeps;
  const logs = () => deps.addLog.mock.calls.map(([action, details]) => `${action}: ${details}`);
  const boxes = () => native.callsTo("plugin:dialog|message");
  return { native, screen, deps, logs, boxes, leaveScreen: () => (shown = null) };
}

describe("saveExports", () => {
  it.each([
    ["no destination", { config: { exportPath: "" }, queue: [queued("1", "a.csv")] }, "Please select a destination folder.", "Missing Path"],
    ["an empty queue", {}, "No files to export!", "Empty Export"],
  ])("stops on %s with a warning", async (_, setup: Setup, message, title) => {
    const t = setUp(setup);
    await saveExports(t.deps);
    expect(t.boxes()).toEqual([{ message, title, kind: "warning" }]);
    expect(t.native.callsTo("export_preview_data")).toEqual([]);
    expect(t.screen.setExporting).not.toHaveBeenCalledWith(true);
  });

  it("exports each file with its arguments, then shows success and reveals the last file", async () => {
    const t = setUp({ queue: [queued("1", "a.csv"), queued("2", "b.csv")], files: [cached("a.csv"), cached("b.csv")] });
    await saveExports(t.deps);
    expect(t.native.callsTo("export_preview_data")).toEqual([
      {
        sheets: [{ name: "Data", is_active: true, rows: [["id"], ["1"], ["2"]], cellStyles: null }],
        destinationPath: "/out/a_export_1.csv",
        format: "csv",
        options,
        columnsToInclude: [0],
        sourcePath: "/in/a.csv",
      },
      expect.objectContaining({ destinationPath: "/out/b_export_2.csv", sourcePath: "/in/b.csv" }),
    ]);
    expect(t.logs()).toEqual([
      "Export Started: Format: csv, Path: /out/a_export_1.csv",
      "Export Completed: Successfully exported 1 sheet(s) to /out/a_export_1.csv",
      "Export Started: Format: csv, Path: /out/b_export_2.csv",
      "Export Completed: Successfully exported 1 sheet(s) to /out/b_export_2.csv",
    ]);
    expect(t.deps.showExportSuccess).toHaveBeenCalledWith("Successfully exported 2 file(s)!", "/out");
    expect(t.deps.revealInFolder).toHaveBeenCalledWith("/out/b_export_2.csv");
    expect(t.screen.setExporting.mock.calls).toEqual([[true], [false]]);
  });

  it("stops at the first failing file with a box and no success", async () => {
    const t = setUp({ queue: [queued("1", "a.csv"), queued("2", "b.csv"), queued("3", "c.csv")], files: [cached("a.csv"), cached("b.csv"), cached("c.csv")] });
    t.native.answer("export_preview_data", (args) => {
      if (args.destinationPath === "/out/b_export_2.csv") throw "Permission denied (os error 13)";
      return null;
    });
    await saveExports(t.deps);
    expect(t.native.callsTo("export_preview_data")).toHaveLength(2);
    expect(t.logs().filter((line) => line.startsWith("Export Completed"))).toHaveLength(1);
    expect(t.logs().at(-1)).toBe("Export Failed: Permission denied (os error 13)");
    expect(t.boxes()).toEqual([
      { message: "Export failed:\nPermission denied (os error 13)", title: "Export Error", kind: "error" },
    ]);
    expect(t.deps.showExportSuccess).not.toHaveBeenCalled();
    expect(t.deps.revealInFolder).not.toHaveBeenCalled();
    expect(t.screen.setExporting).toHaveBeenLastCalledWith(false);
  });

  it("reports 0 files and reveals nothing when no file has sheets", async () => {
    const t = setUp({ queue: [queued("1", "broken.xlsx")], files: [{ fileName: "broken.xlsx", sheets: [] }] });
    await saveExports(t.deps);
    expect(t.deps.showExportSuccess).toHaveBeenCalledWith("Successfully exported 0 file(s)!", "/out");
    expect(t.deps.revealInFolder).not.toHaveBeenCalled();
  });

  it("skips a file whose import failed, keeping the others' positions", async () => {
    const t = setUp({ queue: [queued("1", "bad.xlsx", "Error"), queued("2", "good.csv")], files: [cached("bad.xlsx"), cached("good.csv")] });
    await saveExports(t.deps);
    expect(t.logs()[0]).toBe("Export Skipped: bad.xlsx: the file could not be read when it was imported");
    expect(t.native.callsTo("export_preview_data").map((a) => a.destinationPath)).toEqual(["/out/good_export_2.csv"]);
    expect(t.deps.showExportSuccess).toHaveBeenCalledWith("Successfully exported 1 file(s)!", "/out");
  });

  it("starts no second loop while one runs, and finishes after the screen went away", async () => {
    const t = setUp({ queue: [queued("1", "a.csv")], files: [cached("a.csv")] });
    let finish: (value: null) => void = () => undefined;
    t.native.answer("export_preview_data", () => new Promise((resolve) => (finish = resolve)));
    const first = saveExports(t.deps);
    await vi.waitFor(() => expect(t.native.callsTo("export_preview_data")).toHaveLength(1));
    await saveExports(t.deps);
    t.leaveScreen();
    finish(null);
    await first;
    expect(t.native.callsTo("export_preview_data")).toHaveLength(1);
    expect(t.deps.showExportSuccess).toHaveBeenCalledTimes(1);
    expect(t.screen.setExporting.mock.calls).toEqual([[true]]);
    // The next Save runs again.
    t.native.answer("export_preview_data", () => null);
    await saveExports({ ...t.deps, exportScreen: () => t.screen });
    expect(t.native.callsTo("export_preview_data")).toHaveLength(2);
  });

  it("composes a PDF in the page when it holds every row", async () => {
    const t = setUp({ queue: [queued("1", "a.csv")], files: [cached("a.csv")], config: { format: "pdf" } });
    await saveExports(t.deps);
    expect(t.boxes()).toEqual([]);
    const [stored] = t.native.callsTo("save_pdf_file");
    expect(stored.path).toBe("/out/a_export.pdf");
    const bytes = stored.data as number[];
    expect(String.fromCharCode(...bytes.slice(0, 5))).toBe("%PDF-");
    expect(t.native.callsTo("export_preview_data")).toEqual([]);
    expect(t.deps.revealInFolder).toHaveBeenCalledWith("/out/a_export.pdf");
  });

  it("asks the native writer for a PDF of a sheet taller than the page holds, all columns, no filters", async () => {
    const t = setUp({ queue: [queued("1", "big.csv")], files: [cached("big.csv", 2000)], config: { format: "pdf" } });
    await saveExports(t.deps);
    expect(t.native.callsTo("save_pdf_file")).toEqual([]);
    expect(t.native.callsTo("export_preview_data")).toEqual([
      expect.objectContaining({
        format: "pdf",
        destinationPath: "/out/big_export.pdf",
        columnsToInclude: [],
        options: {
          skipDuplicates: false,
          skipEmptyRows: false,
          skipEmptyColumns: false,
          includeHeader: true,
          freezeHeader: false,
          autoSizeColumns: false,
        },
        sourcePath: "/in/big.csv",
      }),
    ]);
  });

  it("tells a failed reveal to the console only", async () => {
    const t = setUp({ queue: [queued("1", "a.csv")], files: [cached("a.csv")] });
    t.deps.revealInFolder.mockRejectedValue("ServiceUnknown");
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => undefined);
    await saveExports(t.deps);
    expect(console).toHaveBeenCalledWith("Failed to open folder:", "ServiceUnknown");
    expect(t.boxes()).toEqual([]);
  });
});
