import { describe, expect, it, vi } from "vitest";
import * as bridge from "./bridge";
import { installFakeNative, type Args } from "./testing/fake-native";

interface WrapperCase {
  name: string;
  call: () => Promise<unknown>;
  cmd: string;
  args: Args;
  answer: unknown;
  result: unknown;
}

const wrapperCases: WrapperCase[] = [
  {
    name: "open files",
    call: () =>
      bridge.openDialog({
        multiple: true,
        filters: [{ name: "Excel Files", extensions: ["xlsx", "xls", "csv"] }],
      }),
    cmd: "plugin:dialog|open",
    args: { multiple: true, filters: [{ name: "Excel Files", extensions: ["xlsx", "xls", "csv"] }] },
    answer: ["/a/b.xlsx", "/a/c.csv"],
    result: ["/a/b.xlsx", "/a/c.csv"],
  },
  {
    name: "open folders, one answer made a list",
    call: () => bridge.openDialog({ multiple: true, directory: true }),
    cmd: "plugin:dialog|open",
    args: { multiple: true, directory: true },
    answer: "/data",
    result: ["/data"],
  },
  {
    name: "open one folder with a title",
    call: () => bridge.openDialog({ directory: true, title: "Select Destination Folder" }),
    cmd: "plugin:dialog|open",
    args: { directory: true, title: "Select Destination Folder" },
    answer: "/out",
    result: "/out",
  },
  {
    name: "open cancelled",
    call: () => bridge.openDialog({ multiple: true }),
    cmd: "plugin:dialog|open",
    args: { multiple: true },
    answer: null,
    result: null,
  },
  {
    name: "save with a proposed name",
    call: () =>
      bridge.saveDialog({ filters: [{ name: "Text", extensions: ["txt"] }], defaultPath: "session_log.txt" }),
    cmd: "plugin:dialog|save",
    args: { filters: [{ name: "Text", extensions: ["txt"] }], defaultPath: "session_log.txt" },
    answer: "/home/u/session_log.txt",
    result: "/home/u/session_log.txt",
  },
  {
    name: "save cancelled",
    call: () => bridge.saveDialog(),
    cmd: "plugin:dialog|save",
    args: {},
    answer: null,
    result: null,
  },
  {
    name: "message box, undefined keys left out",
    call: () => bridge.messageDialog("Export failed:\nno space", { title: "Export Error", kind: "error", }),
    cmd: "plugin:dialog|message",
    args: { message: "Export failed:\nno space", title: "Export Error", kind: "error" },
    answer: null,
    result: undefined,
  },
  {
    name: "message box without options",
    call: () => bridge.messageDialog("<b>plain</b>", { title: undefined }),
    cmd: "plugin:dialog|message",
    args: { message: "<b>plain</b>" },
    answer: null,
    result: undefined,
  },
  {
    name: "confirm yes",
    call: () => bridge.confirmDialog("Sure?", { kind: "warning" }),
    cmd: "plugin:dialog|confirm",
    args: { message: "Sure?", kind: "warning" },
    answer: true,
    result: true,
  },
  {
    name: "confirm, anything but true is no",
    call: () => bridge.confirmDialog("Sure?"),
    cmd: "plugin:dialog|confirm",
    args: { message: "Sure?" },
    answer: "yes",
    result: false,
  },
  {
    name: "desktop folder",
    call: () => bridge.resolveDirectory("Desktop"),
    cmd: "plugin:path|resolve_directory",
    args: { directory: "Desktop" },
    answer: "/home/u/Desktop",
    result: "/home/u/Desktop",
  },
  {
    name: "join",
    call: () => bridge.joinPath("/home/u/Desktop", "Tarnwheel_ldgr_Exports"),
    cmd: "plugin:path|join",
    args: { paths: ["/home/u/Desktop", "Tarnwheel_ldgr_Exports"] },
    answer: "/home/u/Desktop/Tarnwheel_ldgr_Exports",
    result: "/home/u/Desktop/Tarnwheel_ldgr_Exports",
  },
  {
    name: "write text file",
    call: () => bridge.writeTextFile("/home/u/log.txt", "a\nb"),
    cmd: "plugin:fs|write_text_file",
    args: { path: "/home/u/log.txt", contents: "a\nb" },
    answer: null,
    result: undefined,
  },
  {
    name: "open url",
    call: () => bridge.openUrl("https://example.org/"),
    cmd: "plugin:opener|open_url",
    args: { url: "https://example.org/" },
    answer: null,
    result: undefined,
  },
  {
    name: "reveal item",
    call: () => bridge.revealItemInDir("/out/Book1_export.csv"),
    cmd: "plugin:opener|reveal_item_in_dir",
    args: { path: "/out/Book1_export.csv" },
    answer: null,
    result: undefined,
  },
  {
    name: "minimize",
    call: () => bridge.minimizeWindow(),
    cmd: "plugin:window|minimize",
    args: {},
    answer: null,
    result: undefined,
  },
  {
    name: "toggle maximize",
    call: () => bridge.toggleMaximizeWindow(),
    cmd: "plugin:window|toggle_maximize",
    args: {},
    answer: null,
    result: undefined,
  },
  {
    name: "destroy",
    call: () => bridge.destroyWindow(),
    cmd: "plugin:window|destroy",
    args: {},
    answer: null,
    result: undefined,
  },
];

describe("bridge wrappers", () => {
  it.each(wrapperCases)("$name", async ({ call, cmd, args, answer, result }) => {
    const native = installFakeNative().answer(cmd, () => answer);
    await expect(call()).resolves.toEqual(result);
    expect(native.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ["open", () => bridge.openDialog({ multiple: true }), "plugin:dialog|open", [7]],
    ["save", () => bridge.saveDialog(), "plugin:dialog|save", { path: "/x" }],
    ["desktop folder", () => bridge.resolveDirectory("Desktop"), "plugin:path|resolve_directory", null],
    ["join", () => bridge.joinPath("a", "b"), "plugin:path|join", 3],
  ])("%s rejects an answer that is not a path", async (_name, call, cmd, answer) => {
    installFakeNative().answer(cmd, () => answer);
    await expect(call()).rejects.toBe(`${cmd} answered without a path`);
  });

  it("passes the native error text through unchanged", async () => {
    const native = installFakeNative().fail("plugin:fs|write_text_file", "fs.write_text_file not allowed");
    await expect(bridge.writeTextFile("/etc/passwd", "x")).rejects.toBe("fs.write_text_file not allowed");
    await expect(bridge.invoke("nope", {})).rejects.toBe("Command nope not found");
    expect(native.calls.map((c) => c.cmd)).toEqual(["plugin:fs|write_text_file", "nope"]);
  });
});

describe("invoke and listen", () => {
  it("reject with a text when the page runs without the native side", async () => {
    await expect(bridge.invoke("read_excel", { path: "/a.xlsx" })).rejects.toBe(
      "The native bridge is not available",
    );
    await expect(bridge.listen("sheet-meta", () => undefined)).rejects.toBe(
      "The native bridge is not available",
    );
  });

  it("turns a transport that throws into a rejection", async () => {
    window.__LL = {
      invoke: () => {
        throw "broken";
      },
      listen: () => Promise.resolve(1),
      unlisten: () => Promise.resolve(),
    };
    await expect(bridge.invoke("x")).rejects.toBe("broken");
  });

  it("delivers payloads until unlistened, and unlistens once", async () => {
    const native = installFakeNative();
    const seen: unknown[] = [];
    const unlisten = await bridge.listen("sheet-meta", (payload) => seen.push(payload));
    native.emit("sheet-meta", { sheet_name: "A" });
    native.emit("file-done", "/x.csv");
    unlisten();
    unlisten();
    native.emit("sheet-meta", { sheet_name: "B" });
    expect(seen).toEqual([{ sheet_name: "A" }]);
    expect(native.callsTo("plugin:event|unlisten")).toEqual([{ event: "sheet-meta", id: 1 }]);
  });

  it("rejects when the subscription is refused", async () => {
    installFakeNative().fail("plugin:event|listen", "event.listen not allowed");
    await expect(bridge.listen("sheet-meta", () => undefined)).rejects.toBe("event.listen not allowed");
  });

  it("swallows a failing unlisten", async () => {
    const native = installFakeNative();
    vi.spyOn(native, "unlisten").mockRejectedValue("gone");
    const unlisten = await bridge.listen("x", () => undefined);
    expect(() => unlisten()).not.toThrow();
  });
});

describe("window events", () => {
  it("calls the close handler on each close request", async () => {
    const native = installFakeNative();
    const handler = vi.fn();
    const unlisten = await bridge.onCloseRequested(handler);
    native.emit("ll://close-requested", null);
    native.emit("ll://close-requested", null);
    unlisten();
    native.emit("ll://close-requested", null);
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it("maps the four drag events, tolerating missing fields", async () => {
    const native = installFakeNative();
    const events: bridge.DragDropEvent[] = [];
    const unlisten = await bridge.onDragDrop((e) => events.push(e));
    native.emit("ll://drag-enter", { paths: ["/a.xlsx"], position: { x: 1, y: 2 } });
    native.emit("ll://drag-over", { position: { x: 3, y: 4 } });
    native.emit("ll://drop", { paths: ["/a.xlsx", 5, "/dir"], position: { x: 3, y: 4 } });
    native.emit("ll://drop", null);
    native.emit("ll://drag-leave", null);
    expect(events).toEqual([
      { type: "enter", paths: ["/a.xlsx"], position: { x: 1, y: 2 } },
      { type: "over", position: { x: 3, y: 4 } },
      { type: "drop", paths: ["/a.xlsx", "/dir"], position: { x: 3, y: 4 } },
      { type: "drop", paths: [], position: { x: 0, y: 0 } },
      { type: "leave" },
    ]);
    unlisten();
    for (const event of ["ll://drag-enter", "ll://drag-over", "ll://drop", "ll://drag-leave"]) {
      expect(native.listenerCount(event)).toBe(0);
    }
  });

  it("ends the drag subscriptions already made when one is refused", async () => {
    const native = installFakeNative().answer("plugin:event|listen", ({ event }) => {
      if (event === "ll://drop") throw "event.listen not allowed";
    });
    await expect(bridge.onDragDrop(() => undefined)).rejects.toBe("event.listen not allowed");
    expect(native.listenerCount("ll://drag-enter")).toBe(0);
    expect(native.listenerCount("ll://drag-over")).toBe(0);
  });
});
