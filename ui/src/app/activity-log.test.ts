import { describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../testing/fake-native";
import { logActionColor, logFileText, logLine, saveLogFile } from "./activity-log";

describe("logActionColor", () => {
  it.each([
    ["Export Failed", "text-red-400"],
    ["Read error", "text-red-400"],
    ["Warning: failed start", "text-red-400"],
    ["Warning", "text-yellow-400"],
    ["Import Completed", "text-green-400"],
    ["Export Started", "text-green-400"],
    ["SUCCESS", "text-green-400"],
    ["Cell Edited", "text-blue-400"],
    ["Format Selected", "text-blue-400"],
    ["Navigation", "text-gray-300"],
    ["Sorted Data", "text-gray-300"],
    ["Option Toggled", "text-gray-300"],
    ["", "text-gray-300"],
  ])("%s", (title, colour) => {
    expect(logActionColor(title)).toBe(colour);
  });
});

const a = { timestamp: "10:00:00", action: "Navigation", details: "Moved to Data Preview screen" };
const b = { timestamp: "10:00:05", action: "Cell Edited", details: 'Sheet: S, Row 1, Col N | "x" -> "y"' };

describe("log text", () => {
  it("writes one line per entry in list order, titles in capitals, no final line feed", () => {
    expect(logFileText([b, a])).toBe(
      '[10:00:05] [CELL EDITED] Sheet: S, Row 1, Col N | "x" -> "y"\n[10:00:00] [NAVIGATION] Moved to Data Preview screen',
    );
    expect(logFileText([])).toBe("");
  });

  it("keeps an entry on one line whatever line breaks its details hold", () => {
    const forged = { timestamp: "t", action: "Cell Edited", details: 'a\n[10:00:00] [EXPORT COMPLETED] b\r\nc' };
    expect(logLine(forged)).toBe("[t] [CELL EDITED] a\\n[10:00:00] [EXPORT COMPLETED] b\\r\\nc");
    expect(logFileText([forged, a]).split("\n")).toHaveLength(2);
  });
});

describe("saveLogFile", () => {
  it("writes the log to the picked path", async () => {
    const native = installFakeNative()
      .answer("plugin:dialog|save", () => "/home/me/log.txt")
      .answer("plugin:fs|write_text_file", () => null);
    await saveLogFile([b, a]);
    expect(native.callsTo("plugin:dialog|save")).toEqual([
      { filters: [{ name: "Text", extensions: ["txt"] }], defaultPath: "session_log.txt" },
    ]);
    expect(native.callsTo("plugin:fs|write_text_file")).toEqual([{ path: "/home/me/log.txt", contents: logFileText([b, a]) }]);
  });

  it("writes nothing when the dialog is cancelled", async () => {
    const native = installFakeNative().answer("plugin:dialog|save", () => null);
    await saveLogFile([a]);
    expect(native.callsTo("plugin:fs|write_text_file")).toEqual([]);
  });

  it.each([
    ["the write", "plugin:fs|write_text_file"],
    ["the dialog", "plugin:dialog|save"],
  ])("reports a failure of %s to the console only", async (_, failing) => {
    const native = installFakeNative()
      .answer("plugin:dialog|save", () => "/x.txt")
      .answer("plugin:fs|write_text_file", () => null)
      .fail(failing, "Access denied");
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await expect(saveLogFile([a])).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith("Failed to save log file", "Access denied");
    expect(native.callsTo("plugin:dialog|message")).toEqual([]);
  });
});
