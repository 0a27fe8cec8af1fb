import { LoaderCircle } from "lucide-react";

export function ProgressOverlay({ progress }: { progress: number }) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Exporting Data..."
      className="absolute inset-0 z-20 flex items-center justify-center bg-white/80 dark:bg-gray-900/80"
    >
      <div className="flex w-72 flex-col items-center gap-2 rounded-xl bg-white p-6 shadow-lg dark:bg-gray-800">
        <LoaderCircle className="h-8 w-8 animate-spin text-blue-600" aria-hidden="true" />
        <p className="text-sm font-semibold text-gray-800 dark:text-gray-100">Exporting Data...</p>
        <p className="text-xs text-gray-500 dark:text-gray-400">Please wait while your file is being generated.</p>
        <div className="h-2 w-full overflow-hidden rounded bg-gray-200 dark:bg-gray-700">
          <div
            role="progressbar"
            aria-valuenow={progress}
            aria-valuemin={0}
            aria-valuemax={100}
            className="h-full bg-blue-600 transition-[width]"
            style={{ width: `${progress}%` }}
          />
        </div>
        <p className="text-xs text-gray-700 dark:text-gray-300">{progress}% Complete</p>
        <p className="text-xs text-gray-400">Processing...</p>
      </div>
    </div>
  );
}
