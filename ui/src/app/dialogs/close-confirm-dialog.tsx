import { useId } from "react";
import { DialogFrame } from "./dialog-frame";

interface CloseConfirmDialogProps {
  open: boolean;
  onNo: () => void;
  onYes: () => void;
}

export function CloseConfirmDialog({ open, onNo, onYes }: CloseConfirmDialogProps) {
  const titleId = useId();
  if (!open) return null;
  return (
    <DialogFrame titleId={titleId} className="w-[340px]">
      <div className="px-5 pt-5 pb-4">
        <h2 id={titleId} className="text-sm font-semibold">
          Confirm Close
        </h2>
        <p className="mt-2 text-sm text-gray-600 dark:text-gray-300">Are you sure you want to close?</p>
      </div>
      <div className="flex justify-end gap-2 border-t border-gray-200 px-5 py-3 dark:border-neutral-700">
        <button
          type="button"
          onClick={onNo}
          className="rounded-md border border-gray-300 px-4 py-1.5 text-xs font-medium hover:bg-gray-100 dark:border-neutral-600 dark:hover:bg-neutral-700"
        >
          No
        </button>
        <button
          type="button"
          onClick={onYes}
          className="rounded-md bg-red-600 px-4 py-1.5 text-xs font-medium text-white hover:bg-red-700"
        >
          Yes
        </button>
      </div>
    </DialogFrame>
  );
}
