import type { ReactNode } from "react";
import { X } from "lucide-react";

interface DialogFrameProps {
  titleId: string;
  /** Width and height classes of the panel. */
  className?: string;
  children: ReactNode;
}

/** A centred panel over the whole window, on a half-transparent dark backdrop. */
export function DialogFrame({ titleId, className = "w-[420px]", children }: DialogFrameProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center rounded-xl bg-black/50 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`flex max-h-full flex-col overflow-hidden rounded-xl border border-gray-200 bg-white text-gray-900 shadow-2xl dark:border-neutral-700 dark:bg-neutral-800 dark:text-gray-100 ${className}`}
      >
        {children}
      </div>
    </div>
  );
}

interface DialogHeaderProps {
  titleId: string;
  title: string;
  subtitle?: string;
  icon?: ReactNode;
  onClose: () => void;
}

export function DialogHeader({ titleId, title, subtitle, icon, onClose }: DialogHeaderProps) {
  return (
    <div className="flex shrink-0 items-center gap-3 border-b border-gray-200 px-5 py-3 dark:border-neutral-700">
      {icon}
      <div className="min-w-0 flex-1">
        <h2 id={titleId} className="text-sm font-semibold">
          {title}
        </h2>
        {subtitle && <p className="text-xs text-gray-500 dark:text-gray-400">{subtitle}</p>}
      </div>
      <button
        type="button"
        aria-label="Close"
        onClick={onClose}
        className="rounded-md p-1 text-gray-500 hover:bg-gray-100 hover:text-gray-900 dark:text-gray-400 dark:hover:bg-neutral-700 dark:hover:text-white"
      >
        <X size={16} />
      </button>
    </div>
  );
}

const okColours = {
  blue: "bg-blue-600 hover:bg-blue-700",
  green: "bg-green-600 hover:bg-green-700",
};

/** The footer of a dialog that closes with "OK". */
export function DialogOkFooter({ colour, onClick }: { colour: keyof typeof okColours; onClick: () => void }) {
  return (
    <div className="flex justify-end border-t border-gray-200 px-5 py-3 dark:border-neutral-700">
      <button
        type="button"
        onClick={onClick}
        className={`rounded-md px-5 py-1.5 text-xs font-medium text-white ${okColours[colour]}`}
      >
        OK
      </button>
    </div>
  );
}
