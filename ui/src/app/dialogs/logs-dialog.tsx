import { useEffect, useId, useRef } from "react";
import { Download, FileText } from "lucide-react";
import type { LogEntry } from "../../model/records";
import { logActionColor, oneLine, saveLogFile } from "../activity-log";
import { DialogFrame, DialogHeader } from "./dialog-frame";

interface LogsDialogProps {
  open: boolean;
  onClose: () => void;
  logs: readonly LogEntry[];
}

export function LogsDialog({ open, onClose, logs }: LogsDialogProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open && panel.current) panel.current.scrollTop = panel.current.scrollHeight;
  }, [open, logs]);

  if (!open) return null;
  return (
    <DialogFrame titleId={titleId} className="h-[80%] w-[720px] max-w-full">
      <DialogHeader
        titleId={titleId}
        title="Session Activity Logs"
        subtitle={`Tracking ${logs.length} actions in your current session`}
        icon={<FileText size={20} className="shrink-0 text-blue-600" aria-hidden="true" />}
        onClose={onClose}
      />
      <div
        ref={panel}
        data-testid="log-console"
        className="m-4 min-h-0 flex-1 overflow-auto rounded-lg bg-[#1e1e1e] p-3 font-mono text-[9px] leading-relaxed"
      >
        {logs.length === 0 ? (
          <p className="text-gray-400">&gt; No activity recorded yet...</p>
        ) : (
          <>
            {logs.map((entry, index) => (
              <p key={logs.length - index} className="whitespace-pre-wrap break-all">
                <span className="text-gray-500">[{oneLine(entry.timestamp)}]</span>{" "}
                <span className={logActionColor(entry.action)}>[{oneLine(entry.action.toUpperCase())}]</span>{" "}
                <span className="text-gray-300">{oneLine(entry.details)}</span>
              </p>
            ))}
            <p className="text-gray-300">
              &gt; <span className="ll-cursor inline-block h-[1em] w-[0.6em] translate-y-[0.15em] bg-gray-300" />
            </p>
          </>
        )}
      </div>
      <div className="flex shrink-0 items-center justify-between border-t border-gray-200 px-5 py-3 dark:border-neutral-700">
        <span className="text-xs text-gray-500 dark:text-gray-400">Total Logs: {logs.length}</span>
        <button
          type="button"
          disabled={logs.length === 0}
          onClick={() => void saveLogFile(logs)}
          className="flex items-center gap-1.5 rounded-md bg-blue-600 px-3 py-1.5 text-xs font-medium text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:opacity-50"
        >
          <Download size={14} aria-hidden="true" />
          Export Logs to File
        </button>
      </div>
    </DialogFrame>
  );
}
