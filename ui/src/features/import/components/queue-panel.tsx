import { memo } from "react";
import { Trash2 } from "lucide-react";
import type { QueueItem } from "../../../model/records";

interface QueuePanelProps {
  queue: QueueItem[];
  onRemove: (id: string) => void;
}

const QueueRow = memo(function QueueRow({ item, onRemove }: { item: QueueItem; onRemove: (id: string) => void }) {
  return (
    <tr data-total-rows={item.total_rows} className="border-b border-gray-100 dark:border-gray-800">
      <td className="px-3 py-2">
        <div className="truncate font-bold text-gray-800 dark:text-gray-100">{item.name}</div>
        <div className="max-w-[250px] truncate text-xs text-gray-400" title={item.path}>
          {item.path}
        </div>
      </td>
      <td className="px-3 py-2 text-right text-gray-600 dark:text-gray-300">{item.size}</td>
      <td className="px-3 py-2 text-center text-xs font-bold text-green-600">{item.status}</td>
      <td className="px-2 py-2 text-center">
        <button
          type="button"
          aria-label={`Remove ${item.name}`}
          onClick={() => onRemove(item.id)}
          className="rounded p-1 text-gray-400 hover:bg-red-50 hover:text-red-600 dark:hover:bg-red-950"
        >
          <Trash2 size={16} />
        </button>
      </td>
    </tr>
  );
});

function EmptyQueue() {
  return (
    <tr>
      <td colSpan={4} className="px-6 py-10 text-center">
        <img src="/excel_import.png" alt="" className="mx-auto mb-4 w-64 max-w-full" />
        <h3 className="mb-2 text-base font-semibold text-gray-700 dark:text-gray-200">File not imported yet</h3>
        <p className="mx-auto max-w-md text-sm text-gray-500 dark:text-gray-400">
          This product supports importing <span className="font-semibold">Excel (.xlsx, .xls)</span> and{" "}
          <span className="font-semibold">CSV</span> formats to convert them into other formats effortlessly. Add a
          file or folder to get started.
        </p>
      </td>
    </tr>
  );
}

export const QueuePanel = memo(function QueuePanel({ queue, onRemove }: QueuePanelProps) {
  return (
    // No clip on the panel: a rounded clip around the scrolling table makes every redraw of the
    // table cost several times more; the padding keeps the table inside the corners instead.
    <section className="flex min-w-0 flex-1 flex-col rounded-lg border border-gray-200 pb-2 dark:border-gray-700">
      <h2 className="px-4 py-3 text-sm font-semibold text-gray-800 dark:text-gray-100">Queue ({queue.length})</h2>
      <div className="min-h-0 flex-1 overflow-auto">
        <table className="w-full table-fixed border-collapse text-sm">
          <thead className="sticky top-0 z-10 bg-gray-50 text-xs text-gray-500 dark:bg-gray-800 dark:text-gray-400">
            <tr>
              <th className="px-3 py-2 text-left font-medium">Filename</th>
              <th className="w-28 px-3 py-2 text-right font-medium">Size</th>
              <th className="w-28 px-3 py-2 text-center font-medium">Status</th>
              <th className="w-12" />
            </tr>
          </thead>
          <tbody>
            {queue.length === 0 ? (
              <EmptyQueue />
            ) : (
              queue.map((item) => <QueueRow key={item.id} item={item} onRemove={onRemove} />)
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
});
