import { describe, expect, it } from "vitest";
import { installFakeNative } from "../../testing/fake-native";
import type { QueueItem, SheetData } from "../../model/records";
import { makeTestShell, queued, sheet, standInReader, type ReadOutcome } from "./test-shell";

interface ImportCase {
  name: string;
  queue?: QueueItem[];
  /** Runs started together, each with its given paths. */
  runs: string[][];
  /** A path's scan answer, or the text it rejects with. */
  scans: Record<string, string[] | string>;
  reads?: Record<string, ReadOutcome>;
  wantReads: string[];
  wantQueue: Array<[path: string, status: string, size: string]>;
  wantBoxes?: Array<[text: string, title: string]>;
}

const kCases: ImportCase[] = [
  {
    name: "duplicates within a run and against the queue are read once",
    queue: [queued("/q/old.csv", "Ready")],
    runs: [["/a", "/q/old.csv", "/a/x.csv"]],
    scans: { "/a": ["/a/x.csv", "/a/y.xlsx", "/a/x.csv", "/q/old.csv"], "/q/old.csv": ["/q/old.csv"], "/a/x.csv": ["/a/x.csv"] },
    wantReads: ["/a/x.csv", "/a/y.xlsx"],
    wantQueue: [["/q/old.csv", "Ready", "Loaded"], ["/a/x.csv", "Ready", "Loaded"], ["/a/y.xlsx", "Ready", "Loaded"]],
  },
  {
    name: "files of the same name in two folders are two entries",
    runs: [["/f1", "/f2"]],
    scans: { "/f1": ["/f1/Book1.xlsx"], "/f2": ["/f2/Book1.xlsx"] },
    wantReads: ["/f1/Book1.xlsx", "/f2/Book1.xlsx"],
    wantQueue: [["/f1/Book1.xlsx", "Ready", "Loaded"], ["/f2/Book1.xlsx", "Ready", "Loaded"]],
  },
  {
    name: "a scan rejection shows its box and the next path goes on",
    runs: [["/locked", "/b.csv"]],
    scans: { "/locked": "Permission denied (os error 13)", "/b.csv": ["/b.csv"] },
    wantReads: ["/b.csv"],
    wantQueue: [["/b.csv", "Ready", "Loaded"]],
    wantBoxes: [["Failed to scan path /locked:\nPermission denied (os error 13)", "Import Error"]],
  },
  {
    name: "paths with nothing to read queue nothing and show nothing",
    runs: [["/empty", "/notes.txt"]],
    scans: { "/empty": [], "/notes.txt": [] },
    wantReads: [],
    wantQueue: [],
  },
  {
    name: "an excel-error during the read marks the file and the next one is still read",
    runs: [["/d"]],
    scans: { "/d": ["/d/broken.xlsx", "/d/fine.csv"] },
    reads: { "/d/broken.xlsx": { event: "Failed to open workbook: Zip error: invalid Zip archive" } },
    wantReads: ["/d/broken.xlsx", "/d/fine.csv"],
    wantQueue: [["/d/broken.xlsx", "Error", "Loading..."], ["/d/fine.csv", "Ready", "Loaded"]],
    wantBoxes: [["Failed to read file: /d/broken.xlsx\nFailed to open workbook: Zip error: invalid Zip archive", "Import Error"]],
  },
  {
    name: "read rejections, as text and as an error object",
    runs: [["/e"]],
    scans: { "/e": ["/e/a.csv", "/e/b.csv"] },
    reads: { "/e/a.csv": { reject: "Task failed: worker lost" }, "/e/b.csv": { reject: new Error("disk gone") } },
    wantReads: ["/e/a.csv", "/e/b.csv"],
    wantQueue: [["/e/a.csv", "Error", "Loading..."], ["/e/b.csv", "Error", "Loading..."]],
    wantBoxes: [
      ["Failed to read file: /e/a.csv\nTask failed: worker lost", "Import Error"],
      ["Failed to read file: /e/b.csv\ndisk gone", "Import Error"],
    ],
  },
  {
    name: "two runs started together: the second waits, and finds the first's file queued",
    runs: [["/one"], ["/two"]],
    scans: { "/one": ["/one/a.csv", "/shared.csv"], "/two": ["/shared.csv", "/two/b.csv"] },
    wantReads: ["/one/a.csv", "/shared.csv", "/two/b.csv"],
    wantQueue: [["/one/a.csv", "Ready", "Loaded"], ["/shared.csv", "Ready", "Loaded"], ["/two/b.csv", "Ready", "Loaded"]],
  },
  {
    name: "an entry removed during its read does not come back",
    runs: [["/r"]],
    scans: { "/r": ["/r/gone.csv", "/r/kept.csv"] },
    reads: { "/r/gone.csv": { sheets: [sheet("Sheet1", 1, 1)], removedWhileReading: true } },
    wantReads: ["/r/gone.csv", "/r/kept.csv"],
    wantQueue: [["/r/kept.csv", "Ready", "Loaded"]],
  },
  {
    name: "an entry removed during a failing read does not come back as an error",
    runs: [["/r/bad.xlsx"]],
    scans: { "/r/bad.xlsx": ["/r/bad.xlsx"] },
    reads: { "/r/bad.xlsx": { reject: "Task failed: boom", removedWhileReading: true } },
    wantReads: ["/r/bad.xlsx"],
    wantQueue: [],
    wantBoxes: [["Failed to read file: /r/bad.xlsx\nTask failed: boom", "Import Error"]],
  },
];

describe("importPaths", () => {
  it.each(kCases)("$name", async (c) => {
    const native = installFakeNative().answer("plugin:dialog|message", () => null);
    native.answer("scan_directory", (args) => {
      const answer = c.scans[String(args.path)];
      if (typeof answer === "string") throw answer;
      return answer;
    });
    const shell = makeTestShell(c.queue);
    const reader = standInReader(native, shell, c.reads);

    await Promise.all(c.runs.map((paths) => shell.importer.importPaths(paths)));

    expect(reader.reads).toEqual(c.wantReads);
    expect(reader.mostAtOnce).toBeLessThanOrEqual(1);
    expect(shell.queue().map((item) => [item.path, item.status, item.size])).toEqual(c.wantQueue);
    expect(native.callsTo("plugin:dialog|message")).toEqual(
      (c.wantBoxes ?? []).map(([message, title]) => ({ message, title, kind: "error" })),
    );
    expect(native.listenerCount("excel-error")).toBe(0);
    for (const path of c.wantReads) expect(shell.cache.get(path)?.fileName).toBe(path.split("/").pop());
  });

  it("scans of a second run wait for the first run's reads", async () => {
    const native = installFakeNative();
    native.answer("scan_directory", (args) => [`${String(args.path)}.csv`]);
    const shell = makeTestShell();
    standInReader(native, shell);
    await Promise.all([shell.importer.importPaths(["/one"]), shell.importer.importPaths(["/two"])]);
    expect(native.calls.map((c) => `${c.cmd} ${String(c.args.path ?? c.args.event ?? "")}`).filter((c) => !c.includes("unlisten"))).toEqual([
      "scan_directory /one",
      "plugin:event|listen excel-error",
      "read_excel /one.csv",
      "scan_directory /two",
      "plugin:event|listen excel-error",
      "read_excel /two.csv",
    ]);
  });

  it("a queued file gets a fresh cache entry and a queue id of time and a random fraction", async () => {
    const native = installFakeNative();
    native.answer("scan_directory", () => ["C:\\data\\Book1.xlsx"]);
    const shell = makeTestShell();
    shell.cache.set("C:\\data\\Book1.xlsx", { fileName: "stale", sheets: [sheet("Old", 9, 9)] });
    native.answer("read_excel", () => null);
    await shell.importer.importPaths(["C:\\data"]);
    expect(shell.cache.get("C:\\data\\Book1.xlsx")).toEqual({ fileName: "Book1.xlsx", sheets: [] });
    const [entry] = shell.queue();
    expect(entry).toMatchObject({ name: "Book1.xlsx", path: "C:\\data\\Book1.xlsx", size: "Loading...", status: "Converting" });
    expect(entry.id).toMatch(/^\d{13}0\.\d+$/);
  });
});

describe("handleFileDone", () => {
  function doneShell(queue: QueueItem[], files: Record<string, SheetData[]>) {
    const shell = makeTestShell(queue);
    for (const [path, sheets] of Object.entries(files)) {
      shell.cache.set(path, { fileName: path.split(/[\\/]/).pop() ?? "", sheets });
    }
    return shell;
  }

  it("sums the sheets' totals, falling back to the received rows, and logs the file", () => {
    const shell = doneShell([queued("/w/book.xlsx", "Converting")], {
      "/w/book.xlsx": [sheet("Big", 1200, 500, true), sheet("Small", 35, 35), sheet("Unannounced", 0, 7)],
    });
    shell.importer.handleFileDone("/w/book.xlsx");
    expect(shell.queue()).toEqual([{ ...queued("/w/book.xlsx", "Ready"), total_rows: 1242 }]);
    expect(shell.logs).toEqual([["Import Completed", "File: book.xlsx successfully loaded."]]);
  });

  it("ignores a path that is not in the cache", () => {
    const shell = doneShell([queued("/a.csv", "Converting")], {});
    shell.importer.handleFileDone("/a.csv");
    expect(shell.queue()).toEqual([queued("/a.csv", "Converting")]);
    expect(shell.logs).toEqual([]);
    expect(shell.shared).toEqual([]);
  });

  it("leaves a failed entry failed", () => {
    const shell = doneShell([queued("/a.csv", "Error")], { "/a.csv": [sheet("Data", 2, 1)] });
    shell.importer.handleFileDone("/a.csv");
    expect(shell.queue()[0].status).toBe("Error");
  });

  it("shows the first finished file until no entry is ready any more", () => {
    const files = { "/a.csv": [sheet("A", 3, 2)], "/b.csv": [sheet("B", 3, 2)], "/c.csv": [sheet("C", 3, 2)] };
    const shell = doneShell(["/a.csv", "/b.csv", "/c.csv"].map((p) => queued(p, "Converting", `id${p}`)), files);
    shell.importer.handleFileDone("/a.csv");
    shell.importer.handleFileDone("/b.csv");
    expect(shell.shared.map((s) => s.filePath)).toEqual(["/a.csv"]);

    shell.deps.setImportedFiles((queue) => queue.filter((item) => item.status !== "Ready"));
    shell.importer.handleFileDone("/c.csv");
    expect(shell.shared.map((s) => [s.fileName, s.fileId, s.filePath])).toEqual([
      ["a.csv", "id/a.csv", "/a.csv"],
      ["c.csv", "id/c.csv", "/c.csv"],
    ]);
    // The shown lists are the cached ones, not copies.
    const [, shown] = shell.shared;
    expect(shown.sheets).toBe(files["/c.csv"]);
    expect(shown.tableData).toBe(files["/c.csv"][0].data);
    expect(shown.columns).toBe(files["/c.csv"][0].columns);
  });

  it("a removed file that finishes first is still shown, under the id it was queued with", async () => {
    const native = installFakeNative();
    native.answer("scan_directory", () => ["/gone.csv"]);
    const shell = makeTestShell();
    standInReader(native, shell, { "/gone.csv": { sheets: [sheet("Data", 1, 1)], removedWhileReading: true } });
    await shell.importer.importPaths(["/gone.csv"]);
    expect(shell.queue()).toEqual([]);
    expect(shell.shared).toHaveLength(1);
    expect(shell.shared[0].fileId).toMatch(/^\d{13}0\.\d+$/);
    expect(shell.logs).toEqual([["Import Completed", "File: gone.csv successfully loaded."]]);
  });

  it.each([
    { name: "499 data rows without styles", first: sheet("Data", 500, 499), rows: 549 },
    { name: "a sheet without any row", first: { name: "Empty", columns: [], data: [], total_rows: 0 }, rows: 50 },
    { name: "a huge sheet", first: sheet("Data", 0, 60_000), rows: 50_000 },
  ])("fills in empty styles for $name", ({ first, rows }) => {
    const shell = doneShell([queued("/f.csv", "Converting")], { "/f.csv": [first, sheet("Second", 1, 1, true)] });
    shell.importer.handleFileDone("/f.csv");
    const styles = shell.shared[0].cellStyles;
    expect(styles).toHaveLength(rows);
    expect(styles.every((row) => row.length === 20 && row.every((cell) => Object.keys(cell).length === 0))).toBe(true);
    expect(styles[0][0]).not.toBe(styles[1][0]);
  });

  it("keeps a styled sheet's own styles; a file without sheets is ready but shows nothing", () => {
    const styled = sheet("Styled", 1, 1, true);
    const shell = doneShell([queued("/s.xlsx", "Converting")], { "/s.xlsx": [styled] });
    shell.importer.handleFileDone("/s.xlsx");
    expect(shell.shared[0].cellStyles).toBe(styled.styles);

    const empty = doneShell([queued("/none.xlsx", "Converting")], { "/none.xlsx": [] });
    empty.importer.handleFileDone("/none.xlsx");
    expect(empty.queue()[0]).toMatchObject({ status: "Ready", total_rows: 0 });
    expect(empty.shared).toEqual([]);
  });
});
