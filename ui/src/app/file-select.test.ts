import { describe, expect, it } from "vitest";
import { emptySharedData, type FilesCache, type QueueItem, type SharedData } from "../model/records";
import { sharedDataFor, writeBackPreview } from "./file-select";

// Two files of one name from two folders, and a third still loading.
const queue: QueueItem[] = [
  { id: "1", name: "Book1.xlsx", path: "/a/Book1.xlsx", size: "Loaded", status: "Ready" },
  { id: "2", name: "Book1.xlsx", path: "/b/Book1.xlsx", size: "Loaded", status: "Ready" },
  { id: "3", name: "late.csv", path: "/late.csv", size: "Loading...", status: "Converting" },
];

function makeCache(): FilesCache {
  const sheet = (name: string, first: string) => ({
    name,
    columns: ["Name"],
    data: [[first]],
    styles: [[{}], [{}]],
    total_rows: 2,
  });
  return {
    current: new Map([
      ["/a/Book1.xlsx", { fileName: "Book1.xlsx", sheets: [sheet("S1", "a1"), sheet("S2", "a2")] }],
      ["/b/Book1.xlsx", { fileName: "Book1.xlsx", sheets: [sheet("S1", "b1")] }],
      ["/late.csv", { fileName: "late.csv", sheets: [] }],
    ]),
  };
}

const showing = (cache: FilesCache, id: string): SharedData => sharedDataFor(cache, queue, id)!;

describe("choosing another file in the preview", () => {
  it("writes the working sheet back into the shown file, told apart by id, then shows the picked file", () => {
    const cache = makeCache();
    const shown = showing(cache, "2");
    const edited = {
      columns: ["Renamed"],
      tableData: [["edited"]],
      cellStyles: [[{ color: "#FF0000" }], [{}]],
      activeSheet: "S1",
      fileId: "2",
      sourceColumns: [0],
    };
    writeBackPreview(cache, queue, shown, edited);
    expect(cache.current.get("/b/Book1.xlsx")!.sheets[0]).toEqual({
      name: "S1",
      columns: ["Renamed"],
      data: [["edited"]],
      styles: [[{ color: "#FF0000" }], [{}]],
      total_rows: 2,
      sourceColumns: [0],
    });
    expect(cache.current.get("/a/Book1.xlsx")!.sheets[0].data).toEqual([["a1"]]);

    const next = showing(cache, "1");
    const a = cache.current.get("/a/Book1.xlsx")!;
    expect(next).toMatchObject({ fileName: "Book1.xlsx", fileId: "1", filePath: "/a/Book1.xlsx", columns: ["Name"] });
    // The cached lists themselves, so edits in place reach the cache.
    expect(next.sheets).toBe(a.sheets);
    expect(next.tableData).toBe(a.sheets[0].data);
    expect(next.cellStyles).toBe(a.sheets[0].styles);
  });

  it("writes back into the sheet of the active name and nothing when there is none", () => {
    const cache = makeCache();
    const shown = showing(cache, "1");
    const data = { columns: ["N"], tableData: [["x"]], cellStyles: [], fileId: "1" };
    writeBackPreview(cache, queue, shown, { ...data, activeSheet: "S2" });
    writeBackPreview(cache, queue, shown, { ...data, activeSheet: "Gone" });
    const [s1, s2] = cache.current.get("/a/Book1.xlsx")!.sheets;
    expect(s1.data).toEqual([["a1"]]);
    expect(s2.data).toEqual([["x"]]);
    expect(s2.sourceColumns).toBeUndefined();
  });

  it("writes nothing back before any file is shown, nor data taken from another file", () => {
    const cache = makeCache();
    const data = { columns: ["N"], tableData: [["x"]], cellStyles: [], activeSheet: "S1" };
    writeBackPreview(cache, queue, emptySharedData(), { ...data, fileId: "" });
    writeBackPreview(cache, queue, showing(cache, "1"), { ...data, fileId: "2" });
    expect(cache.current.get("/a/Book1.xlsx")!.sheets[0].data).toEqual([["a1"]]);
    expect(cache.current.get("/b/Book1.xlsx")!.sheets[0].data).toEqual([["b1"]]);
  });

  it("keeps what is shown when the picked file is unknown or has no sheet yet", () => {
    const cache = makeCache();
    expect(sharedDataFor(cache, queue, "3")).toBeNull();
    expect(sharedDataFor(cache, queue, "nope")).toBeNull();
  });

  it("gives empty lists for a sheet without styles", () => {
    const cache = makeCache();
    delete cache.current.get("/b/Book1.xlsx")!.sheets[0].styles;
    expect(showing(cache, "2").cellStyles).toEqual([]);
  });
});
