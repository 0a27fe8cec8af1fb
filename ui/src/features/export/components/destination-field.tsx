import { FolderOpen } from "lucide-react";

interface DestinationFieldProps {
  path: string;
  onBrowse: () => void;
}

export function DestinationField({ path, onBrowse }: DestinationFieldProps) {
  return (
    <section>
      <h2 className="mb-2 text-sm font-semibold text-gray-800 dark:text-gray-100">Destination Folder</h2>
      <div className="flex gap-2">
        <input
          type="text"
          readOnly
          value={path}
          aria-label="Destination Folder"
          className="min-w-0 flex-1 rounded border border-gray-300 bg-gray-50 px-2 py-1 text-xs text-gray-700 dark:border-gray-600 dark:bg-gray-800 dark:text-gray-200"
        />
        <button
          type="button"
          onClick={onBrowse}
          className="flex items-center gap-1 rounded bg-gray-200 px-3 py-1 text-xs text-gray-800 hover:bg-gray-300 dark:bg-gray-700 dark:text-gray-100"
        >
          <FolderOpen size={14} aria-hidden="true" />
          Browse
        </button>
      </div>
    </section>
  );
}
