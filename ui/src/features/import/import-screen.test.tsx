import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, useSyncExternalStore } from "react";
import { describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../../testing/fake-native";
import type { FileData, QueueItem, SetQueue } from "../../model/records";
import { createImporter } from "./importer";
import { ImportScreen } from "./import-screen";

// The shell's side of the screen: the queue in a store whose ref sees every change at once,
// one importer for the host's life, "file-done" routed to it, and a switch that hides the
// screen as moving to another screen would.
function makeHost(native: FakeNative) {
  let queue: QueueItem[] = [];
  const watchers = new Set<() => void>();
  const importedFilesRef = {
    get current() {
      return queue;
    },
  };
  const setImportedFiles: SetQueue = (next) => {
    queue = typeof next === "function" ? next(queue) : next;
    watchers.forEach((watcher) => watcher());
  };
  const subscribe = (watcher: () => void) => {
    watchers.add(watcher);
    return () => watchers.delete(watcher);
  };
  const deps = {
    allFilesDataRef: { current: new Map<string, FileData>() },
    importedFilesRef,
    setImportedFiles,
    setSharedData: () => undefined,
    addLog: () => undefined,
  };
  const importer = createImporter(deps);
  void native.listen("file-done", (path) => importer.handleFileDone(String(path)));

  return function Host() {
    const importedFiles = useSyncExternalStore(subscribe, () => queue);
    const [shown, setShown] = useState(true);
    return (
      <>
        <button onClick={() => setShown(!shown)}>switch screen</button>
        <output aria-label="queue">{importedFiles.map((item) => `${item.name}:${item.status}`).join(" ")}</output>
        {shown && (
          <ImportScreen {...deps} importedFiles={importedFiles} importer={importer} onNavigate={() => undefined} />
        )}
      </>
    );
  };
}

function nativeWithFiles(files: Record<string, string[]>, pending?: Promise<void>): FakeNative {
  const native = installFakeNative();
  native.answer("plugin:dialog|message", () => null);
  native.answer("scan_directory", (args) => files[String(args.path)] ?? []);
  native.answer("read_excel", async (args) => {
    await pending;
    native.emit("file-done", args.path);
    return null;
  });
  return native;
}

async function mount(native: FakeNative) {
  const Host = makeHost(native);
  render(<Host />);
  await act(async () => undefined);
}

const queueText = () => screen.getByLabelText("queue").textContent;

describe("ImportScreen", () => {
  it("shows the empty queue with its picture and texts", async () => {
    await mount(nativeWithFiles({}));
    expect(screen.getByRole("heading", { name: "Import Data" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Queue (0)" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "File not imported yet" })).toBeInTheDocument();
    expect(document.querySelector('img[src="/excel_import.png"]')).not.toBeNull();
    expect(screen.getByText(/This product supports importing/).textContent).toBe(
      "This product supports importing Excel (.xlsx, .xls) and CSV formats to convert them into other formats effortlessly. Add a file or folder to get started.",
    );
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Filename", "Size", "Status", ""]);
  });

  it("adds picked files, shows each row and removes one with its trash button", async () => {
    const native = nativeWithFiles({ "/d/a.csv": ["/d/a.csv"], "/e/<b>.xlsx": ["/e/<b>.xlsx"] });
    native.answer("plugin:dialog|open", () => ["/d/a.csv", "/e/<b>.xlsx"]);
    await mount(native);
    await userEvent.click(screen.getByRole("button", { name: "Add File" }));
    expect(native.callsTo("plugin:dialog|open")).toEqual([
      { multiple: true, filters: [{ name: "Excel Files", extensions: ["xlsx", "xls", "csv"] }] },
    ]);
    expect(screen.getByRole("heading", { name: "Queue (2)" })).toBeInTheDocument();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent))).toEqual([
      ["a.csv/d/a.csv", "Loaded", "Ready", ""],
      ["<b>.xlsx/e/<b>.xlsx", "Loaded", "Ready", ""],
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Remove a.csv" }));
    expect(queueText()).toBe("<b>.xlsx:Ready");
  });

  it.each([
    ["Add File", "Failed to select files:\nDialog refused", "Import Error"],
    ["Add Folder", "Failed to select folder:\nDialog refused", "Folder Import Error"],
  ])("%s: a failed dialog shows its box and queues nothing", async (button, message, title) => {
    const native = nativeWithFiles({});
    native.fail("plugin:dialog|open", "Dialog refused");
    await mount(native);
    await userEvent.click(screen.getByRole("button", { name: button }));
    expect(native.callsTo("plugin:dialog|message")).toEqual([{ message, title, kind: "error" }]);
    expect(queueText()).toBe("");
  });

  it("a cancelled folder dialog does nothing; a picked folder is scanned", async () => {
    const native = nativeWithFiles({ "/f": ["/f/x.csv", "/f/sub/y.xlsx"] });
    native.answer("plugin:dialog|open", () => null);
    await mount(native);
    await userEvent.click(screen.getByRole("button", { name: "Add Folder" }));
    expect(native.callsTo("scan_directory")).toEqual([]);
    native.answer("plugin:dialog|open", () => "/f");
    await userEvent.click(screen.getByRole("button", { name: "Add Folder" }));
    expect(native.callsTo("plugin:dialog|open")[1]).toEqual({ multiple: true, directory: true });
    expect(queueText()).toBe("x.csv:Ready y.xlsx:Ready");
  });

  it("a drag shows the overlay; leaving hides it; a drop hides it and imports in order", async () => {
    const native = nativeWithFiles({ "/a.csv": ["/a.csv"], "/dir": ["/dir/b.csv"] });
    await mount(native);
    const overlay = () => screen.queryByText("Drop files or folders here");
    for (const [event, payload, shown] of [
      ["ll://drag-enter", { paths: ["/a.csv"], position: { x: 1, y: 2 } }, true],
      ["ll://drag-leave", null, false],
      ["ll://drag-over", { position: { x: 3, y: 4 } }, true],
    ] as const) {
      await act(async () => native.emit(event, payload));
      expect(overlay() !== null).toBe(shown);
    }
    expect(screen.getByText("We'll automatically extract all Excel and CSV files")).toBeInTheDocument();
    await act(async () => native.emit("ll://drop", { paths: ["/dir", "/a.csv"], position: { x: 0, y: 0 } }));
    expect(overlay()).toBeNull();
    expect(native.callsTo("scan_directory")).toEqual([{ path: "/dir" }, { path: "/a.csv" }]);
    expect(queueText()).toBe("b.csv:Ready a.csv:Ready");
  });

  it("a run goes on after the screen is left, and drops then do nothing", async () => {
    let finish = () => undefined as void;
    const native = nativeWithFiles({ "/a.csv": ["/a.csv"], "/b.csv": ["/b.csv"] }, new Promise((done) => (finish = done)));
    await mount(native);
    await act(async () => native.emit("ll://drop", { paths: ["/a.csv", "/b.csv"] }));
    expect(queueText()).toBe("a.csv:Converting");

    await userEvent.click(screen.getByRole("button", { name: "switch screen" }));
    expect(native.listenerCount("ll://drop")).toBe(0);
    await act(async () => finish());
    expect(queueText()).toBe("a.csv:Ready b.csv:Ready");
  });
});
