// The activity log: entries, their colours, their one-line text and the saved file.
import { saveDialog, writeTextFile } from "../bridge";
import type { LogEntry } from "../model/records";

export function makeLogEntry(action: string, details: string, now: Date = new Date()): LogEntry {
  return { timestamp: now.toLocaleTimeString(), action, details };
}

/** The first rule that matches the lower-cased title wins. */
const colourRules: Array<[string[], string]> = [
  [["error", "fail"], "text-red-400"],
  [["warn"], "text-yellow-400"],
  [["success", "complete", "start"], "text-green-400"],
  [["edit", "format"], "text-blue-400"],
];

/** The text colour class of a log title in the logs dialog. */
export function logActionColor(action: string): string {
  const title = action.toLowerCase();
  for (const [words, colour] of colourRules) {
    if (words.some((word) => title.includes(word))) return colour;
  }
  return "text-gray-300";
}

/** Line breaks become a visible "\n" or "\r", so that one entry stays one line and no text forges another. */
export function oneLine(text: string): string {
  return text.replace(/\r/g, "\\r").replace(/\n/g, "\\n");
}

export function logLine(entry: LogEntry): string {
  return `[${oneLine(entry.timestamp)}] [${oneLine(entry.action.toUpperCase())}] ${oneLine(entry.details)}`;
}

/** The saved file: one line per entry in list order (newest first), no line feed at the end. */
export function logFileText(logs: readonly LogEntry[]): string {
  return logs.map(logLine).join("\n");
}

/** Asks where to save the log and writes it; any failure goes to the console only. */
export async function saveLogFile(logs: readonly LogEntry[]): Promise<void> {
  try {
    const path = await saveDialog({
      filters: [{ name: "Text", extensions: ["txt"] }],
      defaultPath: "session_log.txt",
    });
    if (path === null) return;
    await writeTextFile(path, logFileText(logs));
  } catch (error) {
    console.error("Failed to save log file", error);
  }
}
