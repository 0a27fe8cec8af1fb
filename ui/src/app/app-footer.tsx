import { FileText } from "lucide-react";
import type { Screen } from "./navigation";

export interface AppFooterProps {
  screen: Screen;
  logCount: number;
  saving: boolean;
  onBack: () => void;
  onViewLogs: () => void;
  onNext: () => void;
  onSave: () => void;
}

export function AppFooter({ screen, logCount, saving, onBack, onViewLogs, onNext, onSave }: AppFooterProps) {
  const onImport = screen === "import";
  return (
    <footer className="flex h-10 shrink-0 items-center justify-between border-t border-gray-200 bg-white px-3 dark:border-neutral-800 dark:bg-neutral-900">
      <button
        type="button"
        onClick={onBack}
        disabled={onImport || saving}
        className={`rounded-md border border-gray-300 px-4 py-1 text-xs font-medium text-gray-700 hover:bg-gray-100 disabled:opacity-50 dark:border-neutral-700 dark:text-gray-200 dark:hover:bg-neutral-800 ${
          onImport ? "invisible" : ""
        }`}
      >
        Back
      </button>
      <button
        type="button"
        onClick={onViewLogs}
        className="flex items-center gap-1.5 rounded-md px-3 py-1 text-xs text-gray-600 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-neutral-800"
      >
        <FileText size={14} aria-hidden="true" />
        View Logs ({logCount})
      </button>
      {screen === "export" ? (
        <button
          type="button"
          onClick={onSave}
          disabled={saving}
          className="rounded-md bg-green-600 px-5 py-1 text-xs font-medium text-white hover:bg-green-700 disabled:opacity-50"
        >
          Save
        </button>
      ) : (
        <button
          type="button"
          onClick={onNext}
          className="rounded-md bg-blue-600 px-5 py-1 text-xs font-medium text-white hover:bg-blue-700"
        >
          Next
        </button>
      )}
    </footer>
  );
}
