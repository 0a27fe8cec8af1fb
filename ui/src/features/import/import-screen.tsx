import { useCallback, useState } from "react";
import { onDragDrop, type DragDropEvent } from "../../bridge";
import { useSubscription } from "../../hooks/use-subscription";
import type { Importer, ImportScreenProps } from "../../model/screens";
import { DropOverlay } from "./components/drop-overlay";
import { QueuePanel } from "./components/queue-panel";
import { addFiles, addFolder } from "./import-actions";
import { withoutEntry } from "./queue-rules";

function useDropImport(importer: Importer): boolean {
  const [dragging, setDragging] = useState(false);
  useSubscription(
    () =>
      onDragDrop((event: DragDropEvent) => {
        if (event.type === "leave") setDragging(false);
        else if (event.type === "drop") {
          setDragging(false);
          void importer.importPaths(event.paths);
        } else setDragging(true);
      }),
    [importer],
  );
  return dragging;
}

const buttonClass =
  "flex w-full items-center gap-2 rounded-md border border-gray-200 bg-white px-3 py-2 text-sm font-medium text-gray-700 hover:bg-gray-50 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-200 dark:hover:bg-gray-700";

export function ImportScreen({ importedFiles, setImportedFiles, importer }: ImportScreenProps) {
  const dragging = useDropImport(importer);
  const removeQueueItem = useCallback(
    (id: string) => setImportedFiles((queue) => withoutEntry(queue, id)),
    [setImportedFiles],
  );

  return (
    <div className="relative flex h-full gap-4 p-4">
      {dragging && <DropOverlay />}
      <aside className="flex w-48 shrink-0 flex-col gap-2">
        <h1 className="mb-2 text-base font-semibold text-gray-800 dark:text-gray-100">Import Data</h1>
        <button type="button" className={buttonClass} onClick={() => void addFiles(importer)}>
          <img src="upload.svg" alt="" width={18} height={18} />
          Add File
        </button>
        <button type="button" className={buttonClass} onClick={() => void addFolder(importer)}>
          <img src="folder.svg" alt="" width={18} height={18} />
          Add Folder
        </button>
        <p className="mt-auto text-xs text-gray-500 dark:text-gray-400">
          Tip : Select files or folders to start. Or Drag &amp; Drop files or folders here to start.
        </p>
      </aside>
      <QueuePanel queue={importedFiles} onRemove={removeQueueItem} />
    </div>
  );
}
