import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useImperativeHandle } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PreviewData } from "../model/records";
import type { ExportScreenProps, ImportDeps, ImportScreenProps, PreviewScreenProps } from "../model/screens";
import { installFakeNative, type FakeNative } from "../testing/fake-native";
import { AppShell } from "./app-shell";
import { saveExports } from "./save-exports";

// The screens are stood in for, so that these tests see only what the shell does.
const importer = vi.hoisted(() => ({ deps: null as ImportDeps | null, fileDone: [] as string[] }));

vi.mock("../features/import", () => ({
  createImporter: (deps: ImportDeps) => {
    importer.deps = deps;
    return { importPaths: async () => undefined, handleFileDone: (path: string) => importer.fileDone.push(path) };
  },
  ImportScreen: ({ importedFiles }: ImportScreenProps) => <p>import screen, {importedFiles.length} queued</p>,
}));

vi.mock("../features/preview", () => ({
  PreviewScreen: ({ ref, sharedData, importedFiles, onFileSelect }: PreviewScreenProps) => {
    useImperativeHandle(ref, () => ({
      getData: (): PreviewData => ({
        columns: ["Edited"],
        tableData: [["edited cell"]],
        cellStyles: [[{}], [{}]],
        activeSheet: sharedData.sheets[0]?.name ?? "",
        fileId: sharedData.fileId,
      }),
    }));
    return (
      <div>
        <p>preview of {sharedData.fileName || "nothing"}: {String(sharedData.columns[0] ?? "")}</p>
        {importedFiles.map((item) => (
          <button key={item.id} type="button" onClick={() => onFileSelect(item.id)}>
            pick {item.path}
          </button>
        ))}
      </div>
    );
  },
}));

vi.mock("../features/export", () => ({
  ExportScreen: ({ ref, lastPreviewData }: ExportScreenProps) => {
    useImperativeHandle(ref, () => ({ getConfig: vi.fn(), setExporting: vi.fn() }));
    return <p>export screen, last preview {lastPreviewData?.activeSheet ?? "none"}</p>;
  },
}));

vi.mock("./save-exports", () => ({ saveExports: vi.fn(async () => undefined) }));

afterEach(() => {
  importer.deps = null;
  importer.fileDone = [];
  document.documentElement.className = "";
});

async function renderShell(native: FakeNative = installFakeNative()) {
  const view = render(<AppShell />);
  await act(async () => undefined);
  return { native, view, user: userEvent.setup() };
}

const button = (name: string) => screen.getByRole("button", { name });
const logLines = () =>
  within(screen.getByTestId("log-console"))
    .getAllByRole("paragraph")
    .map((p) => p.textContent);

describe("AppShell navigation", () => {
  it("moves through the screens with Back and Next and logs each move", async () => {
    const { user } = await renderShell();
    expect(button("Back")).toBeDisabled();
    expect(button("Back")).toHaveClass("invisible");

    // An empty queue still opens the preview.
    await user.click(button("Next"));
    expect(screen.getByText(/^preview of/)).toBeInTheDocument();
    await user.click(button("Next"));
    expect(screen.getByText("export screen, last preview Sheet 1")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    await user.click(button("Back"));
    await user.click(button("Back"));
    expect(screen.getByText("import screen, 0 queued")).toBeInTheDocument();

    await user.click(button("View Logs (4)"));
    expect(logLines().map((line) => line?.replace(/^\[[^\]]*\] /, ""))).toEqual([
      "[NAVIGATION] Moved back to File Import screen",
      "[NAVIGATION] Moved back to Data Preview screen",
      "[NAVIGATION] Moved to Export Settings screen",
      "[NAVIGATION] Moved to Data Preview screen",
      "> ",
    ]);
  });

  it("fills the cache from the reading events and writes the preview back when another file is picked", async () => {
    const { native, user } = await renderShell();
    const deps = importer.deps!;
    // What the import screen does when it queues two files of one name.
    act(() => {
      for (const [id, path] of [["1", "/a/Book1.xlsx"], ["2", "/b/Book1.xlsx"]]) {
        deps.allFilesDataRef.current.set(path, { fileName: "Book1.xlsx", sheets: [] });
        deps.setImportedFiles((queue) => [...queue, { id, name: "Book1.xlsx", path, size: "Loading...", status: "Converting" }]);
        native.emit("sheet-meta", { file_path: path, sheet_name: "S1", total_rows: 2 });
        native.emit("sheet-chunk", { file_path: path, sheet_name: "S1", data: [[`cols ${id}`], ["x"]], styles: null, is_last: true });
      }
    });
    expect(deps.importedFilesRef.current.map((item) => item.id)).toEqual(["1", "2"]);

    await user.click(button("Next"));
    await user.click(button("pick /b/Book1.xlsx"));
    expect(screen.getByText("preview of Book1.xlsx: cols 2")).toBeInTheDocument();
    await user.click(button("pick /a/Book1.xlsx"));
    expect(screen.getByText("preview of Book1.xlsx: cols 1")).toBeInTheDocument();
    // The file shown before took the preview's data; the other one is untouched.
    expect(deps.allFilesDataRef.current.get("/b/Book1.xlsx")!.sheets[0]).toMatchObject({
      columns: ["Edited"],
      data: [["edited cell"]],
    });
    expect(deps.allFilesDataRef.current.get("/a/Book1.xlsx")!.sheets[0].columns).toEqual(["cols 1"]);
  });

  it("hands every file-done to the importer, on any screen", async () => {
    const { native, user } = await renderShell();
    act(() => native.emit("file-done", "/a.csv"));
    await user.click(button("Next"));
    await user.click(button("Next"));
    act(() => native.emit("file-done", "/b.csv"));
    expect(importer.fileDone).toEqual(["/a.csv", "/b.csv"]);
  });

  it("runs one Save at a time, with Back disabled meanwhile, and shows the success dialog", async () => {
    let finish = () => undefined as void;
    vi.mocked(saveExports).mockImplementationOnce(async (deps) => {
      deps.showExportSuccess("Successfully exported 2 file(s)!", "/out");
      await new Promise<void>((resolve) => (finish = resolve));
    });
    const { user } = await renderShell();
    await user.click(button("Next"));
    await user.click(button("Next"));
    // Both clicks land before a redraw could disable the button.
    act(() => {
      fireEvent.click(button("Save"));
      fireEvent.click(button("Save"));
    });
    await user.click(button("Save"));
    expect(saveExports).toHaveBeenCalledTimes(1);
    expect(button("Save")).toBeDisabled();
    expect(button("Back")).toBeDisabled();
    const dialog = screen.getByRole("dialog", { name: "Export Successful" });
    expect(within(dialog).getByText("Successfully exported 2 file(s)!")).toBeInTheDocument();
    expect(within(dialog).getByText("/out")).toBeInTheDocument();

    await act(async () => finish());
    expect(button("Save")).toBeEnabled();
    await user.click(within(dialog).getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("AppShell dialogs", () => {
  it.each([
    ["Help", "Help & Instructions", "Close"],
    ["About", "About Tarnwheel", "Close"],
    ["About", "About Tarnwheel", "OK"],
    ["View Logs (0)", "Session Activity Logs", "Close"],
    ["Close", "Confirm Close", "No"],
  ])("%s opens %s and %s closes it", async (opener, title, closer) => {
    const { user } = await renderShell();
    // The title bar's own Close button is the first of that name.
    await user.click(screen.getAllByRole("button", { name: opener })[0]);
    const dialog = screen.getByRole("dialog", { name: title });
    await user.click(within(dialog).getByRole("button", { name: closer }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens help at the import chapter first, then at the last chapter chosen", async () => {
    const { user } = await renderShell();
    const current = () => within(screen.getByRole("navigation", { name: "Chapters" })).getByRole("button", { current: "page" });
    await user.click(button("Help"));
    expect(current()).toHaveTextContent("Chapter 1: Import File");
    expect(screen.getByText("Add Folder Button")).toBeInTheDocument();
    await user.click(button("Chapter 3: Export Options"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    await user.click(button("Help"));
    expect(current()).toHaveTextContent("Chapter 3: Export Options");
    expect(screen.getByText("Advanced Options")).toBeInTheDocument();
  });

  it("shows the empty log, and log details with line breaks as one line", async () => {
    const { user } = await renderShell();
    await user.click(button("View Logs (0)"));
    expect(logLines()).toEqual(["> No activity recorded yet..."]);
    expect(button("Export Logs to File")).toBeDisabled();
    expect(screen.getByText("Total Logs: 0")).toBeInTheDocument();
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));

    act(() => importer.deps!.addLog("Cell Edited", 'Sheet: S | "a\nb" -> "<b>c</b>\r"'));
    await user.click(button("View Logs (1)"));
    expect(logLines()[0]).toMatch(/\[CELL EDITED\] Sheet: S \| "a\\nb" -> "<b>c<\/b>\\r"$/);
    expect(screen.getByText("Tracking 1 actions in your current session")).toBeInTheDocument();
    expect(button("Export Logs to File")).toBeEnabled();
  });
});

describe("AppShell window", () => {
  it("lays out the title bar by the user agent", async () => {
    const labels = () => within(screen.getByTestId("title-bar")).getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    const { view } = await renderShell();
    expect(labels()).toEqual(["Dark mode", "Help", "About", "User guide", "Minimize", "Maximize", "Close"]);
    view.unmount();

    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    await renderShell();
    expect(labels()).toEqual(["Close", "Minimize", "Maximize", "Dark mode", "Help", "About", "User guide"]);
  });

  it("calls the window services from its buttons and opens the user guide", async () => {
    const native = installFakeNative()
      .answer("plugin:window|minimize", () => null)
      .answer("plugin:window|toggle_maximize", () => null)
      .fail("plugin:opener|open_url", "Operation not supported");
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { user } = await renderShell(native);
    await user.click(button("Minimize"));
    await user.click(button("Maximize"));
    await user.click(button("User guide"));
    expect(native.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith("plugin:event|"))).toEqual([
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:opener|open_url",
    ]);
    expect(native.callsTo("plugin:opener|open_url")).toEqual([{ url: "https://ledgerloom.example/guide" }]);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Failed to open link:", "Operation not supported"));
  });

  it("toggles only the class dark on the root element", async () => {
    const { user } = await renderShell();
    await user.click(button("Dark mode"));
    expect(document.documentElement.className).toBe("dark");
    await user.click(button("Light mode"));
    expect(document.documentElement.className).toBe("");
  });

  it("answers a close request with the confirmation and destroys the window on Yes", async () => {
    const native = installFakeNative()
      .answer("plugin:opener|open_url", () => null)
      .answer("plugin:window|destroy", () => null);
    const { user } = await renderShell(native);
    act(() => native.emit("ll://close-requested"));
    await user.click(within(screen.getByRole("dialog", { name: "Confirm Close" })).getByRole("button", { name: "Yes" }));
    await vi.waitFor(() => expect(native.callsTo("plugin:window|destroy")).toEqual([{}]));
    expect(native.callsTo("plugin:opener|open_url")).toEqual([{ url: "https://ledgerloom.example/" }]);
  });

  it.each([
    ["fails", () => Promise.reject("No application is registered"), 0],
    ["never answers", () => new Promise(() => undefined), 2000],
  ])("destroys the window when the opener %s", async (_, opener, wait) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const native = installFakeNative().answer("plugin:opener|open_url", opener).answer("plugin:window|destroy", () => null);
      const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
      const { user } = await renderShell(native);
      await user.click(button("Close"));
      await user.click(button("Yes"));
      await act(async () => vi.advanceTimersByTimeAsync(wait ? wait - 100 : 0));
      if (wait) expect(native.callsTo("plugin:window|destroy")).toEqual([]);
      await act(async () => vi.advanceTimersByTimeAsync(200));
      expect(native.callsTo("plugin:window|destroy")).toEqual([{}]);
      if (!wait) expect(error).toHaveBeenCalledWith("Failed to open link:", "No application is registered");
    } finally {
      vi.useRealTimers();
    }
  });

  it("holds its four subscriptions for its life, and ends one that completes after it went away", async () => {
    const events = ["sheet-meta", "sheet-chunk", "file-done", "ll://close-requested"];
    const counts = (native: FakeNative) => events.map((event) => native.listenerCount(event));
    const { native, view } = await renderShell();
    expect(counts(native)).toEqual([1, 1, 1, 1]);
    view.unmount();
    expect(counts(native)).toEqual([0, 0, 0, 0]);

    const late = installFakeNative();
    late.holdListens();
    const second = render(<AppShell />);
    second.unmount();
    await act(async () => late.releaseListens());
    expect(counts(late)).toEqual([0, 0, 0, 0]);
  });
});
