import { Minus, Plus } from "lucide-react";
import type { SheetData } from "../../../model/records";
import { zoomLabel } from "../sheet-view";

interface PagingBarProps {
  totalRows: number;
  page: number;
  pages: number;
  hasNext: boolean;
  onPage: (page: number) => void;
}

export function PagingBar({ totalRows, page, pages, hasNext, onPage }: PagingBarProps) {
  const button = "rounded border border-gray-300 px-2 py-0.5 text-xs enabled:hover:bg-gray-100 disabled:opacity-40 dark:border-gray-600 dark:enabled:hover:bg-gray-700";
  return (
    <div className="flex items-center gap-3 border-t border-gray-200 px-3 py-1 text-xs text-gray-700 dark:border-gray-700 dark:text-gray-300">
      <span>Total Rows: {totalRows}</span>
      <span className="flex-1" />
      <button type="button" aria-label="Previous page" className={button} disabled={page <= 1} onClick={() => onPage(page - 1)}>
        Prev
      </button>
      <span>
        Page {page} of {pages}
      </span>
      <button type="button" aria-label="Next page" className={button} disabled={!hasNext} onClick={() => onPage(page + 1)}>
        Next
      </button>
    </div>
  );
}

interface SheetBarProps {
  sheets: SheetData[];
  activeSheet: string;
  onSheet: (name: string) => void;
  rows: number;
  columns: number;
  zoom: number;
  onZoomIn: () => void;
  onZoomOut: () => void;
}

export function SheetBar(props: SheetBarProps) {
  return (
    <div className="flex items-center gap-2 border-t border-gray-200 bg-gray-50 px-3 py-1 text-xs dark:border-gray-700 dark:bg-gray-800">
      <div role="tablist" aria-label="Sheets" className="flex min-w-0 flex-1 gap-1 overflow-x-auto">
        {props.sheets.map((sheet, index) => (
          <button
            key={`${index}:${sheet.name}`}
            type="button"
            role="tab"
            aria-selected={sheet.name === props.activeSheet}
            className={`rounded-t px-3 py-1 whitespace-nowrap ${sheet.name === props.activeSheet ? "bg-white font-semibold text-green-700 shadow-sm dark:bg-gray-900 dark:text-green-400" : "text-gray-600 hover:bg-gray-200 dark:text-gray-300 dark:hover:bg-gray-700"}`}
            onClick={() => props.onSheet(sheet.name)}
          >
            {sheet.name}
          </button>
        ))}
      </div>
      <span className="text-gray-600 dark:text-gray-300">
        {props.rows} rows, {props.columns} columns
      </span>
      <button type="button" aria-label="Zoom out" className="rounded p-1 hover:bg-gray-200 dark:hover:bg-gray-700" onClick={props.onZoomOut}>
        <Minus size={12} />
      </button>
      <span aria-label="Zoom" className="w-10 text-center">
        {zoomLabel(props.zoom)}
      </span>
      <button type="button" aria-label="Zoom in" className="rounded p-1 hover:bg-gray-200 dark:hover:bg-gray-700" onClick={props.onZoomIn}>
        <Plus size={12} />
      </button>
    </div>
  );
}
