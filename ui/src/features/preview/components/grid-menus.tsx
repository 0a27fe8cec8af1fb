import { useEffect, useRef, type ReactNode } from "react";
import type { DeleteKind, MenuState } from "../hooks/use-preview-state";

const kMenuWidth = 192;
const kMenuHeight = 280;

interface ContextMenuProps {
  menu: MenuState;
  editMode: boolean;
  onClose: () => void;
  onCopy: () => void;
  onInsertRow: (where: "above" | "below") => void;
  onInsertColumn: (where: "left" | "right") => void;
  onDelete: (kind: DeleteKind) => void;
}

function Item({ disabled, onClick, children }: { disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      className="block w-full px-3 py-1 text-left text-sm enabled:hover:bg-gray-100 disabled:text-gray-400 dark:enabled:hover:bg-gray-700 dark:disabled:text-gray-500"
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <div className="px-3 pt-1.5 text-[11px] font-semibold tracking-wide text-gray-500 uppercase dark:text-gray-400">{children}</div>;
}

export function ContextMenu({ menu, editMode, onClose, onCopy, onInsertRow, onInsertColumn, onDelete }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const { visible } = menu;
  useEffect(() => {
    if (!visible) return;
    const outside = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("click", outside);
    return () => window.removeEventListener("click", outside);
  }, [visible, onClose]);
  if (!visible) return null;
  const locked = !editMode;
  // Kept inside the window when opened near its right or bottom edge.
  const left = Math.max(0, Math.min(menu.x, window.innerWidth - kMenuWidth));
  const top = Math.max(0, Math.min(menu.y, window.innerHeight - kMenuHeight));
  const sections: Array<[string, Array<[string, () => void]>]> = [
    ["Rows", [["Insert Row Above", () => onInsertRow("above")], ["Insert Row Below", () => onInsertRow("below")]]],
    ["Columns", [["Insert Col Left", () => onInsertColumn("left")], ["Insert Col Right", () => onInsertColumn("right")]]],
    ["", [["Delete Row", () => onDelete("row")], ["Delete Column", () => onDelete("col")]]],
  ];
  return (
    <div
      ref={box}
      role="menu"
      className="fixed z-50 w-48 rounded-md border border-gray-200 bg-white py-1 shadow-lg dark:border-gray-700 dark:bg-gray-800 dark:text-gray-100"
      style={{ left, top }}
    >
      <Item onClick={onCopy}>Copy</Item>
      {sections.map(([heading, items]) => (
        <div key={heading}>
          {heading ? <Heading>{heading}</Heading> : <div className="my-1 border-t border-gray-200 dark:border-gray-700" />}
          {items.map(([label, run]) => (
            <Item key={label} disabled={locked} onClick={run}>
              {label}
            </Item>
          ))}
        </div>
      ))}
    </div>
  );
}

interface DeleteDialogProps {
  kind: DeleteKind;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteDialog({ kind, onCancel, onConfirm }: DeleteDialogProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/40">
      <div role="dialog" aria-modal="true" aria-labelledby="delete-title" className="w-80 rounded-lg bg-white p-5 shadow-xl dark:bg-gray-800 dark:text-gray-100">
        <h2 id="delete-title" className="mb-2 text-base font-semibold">
          Confirm Deletion
        </h2>
        <p className="mb-4 text-sm text-gray-700 dark:text-gray-300">
          Are you sure you want to delete this {kind}? This action <strong className="text-red-600">cannot be undone</strong>.
        </p>
        <div className="flex justify-end gap-2">
          <button type="button" className="rounded border border-gray-300 px-3 py-1 text-sm hover:bg-gray-100 dark:border-gray-600 dark:hover:bg-gray-700" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="rounded bg-red-600 px-3 py-1 text-sm text-white hover:bg-red-700" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
