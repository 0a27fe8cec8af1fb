import { useId } from "react";
import { DialogFrame, DialogHeader, DialogOkFooter } from "./dialog-frame";

interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
}

const contacts: Array<[string, string]> = [
  ["Support", "support@tarnwheel.example"],
  ["Blog", "https://blog.tarnwheel.example/"],
  ["Website", "https://tarnwheel.example/"],
];

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  const titleId = useId();
  if (!open) return null;
  return (
    <DialogFrame titleId={titleId}>
      <DialogHeader titleId={titleId} title="About Tarnwheel" subtitle="Company & Product Information" onClose={onClose} />
      <div className="space-y-4 px-5 py-4 text-xs">
        <div className="flex items-center gap-3">
          <img src="/logo.png" alt="" className="h-12 w-12" draggable={false} />
          <span className="text-base font-bold">Tarnwheel</span>
        </div>
        <section className="rounded-lg bg-gray-50 p-3 dark:bg-neutral-900">
          <h3 className="mb-1 font-semibold text-gray-500 uppercase dark:text-gray-400">Product</h3>
          <p className="font-bold tracking-wide">LEDGERLOOM</p>
          <p className="text-gray-600 dark:text-gray-300">V1.0.0.0</p>
        </section>
        <section className="rounded-lg bg-gray-50 p-3 dark:bg-neutral-900">
          <h3 className="mb-1 font-semibold text-gray-500 uppercase dark:text-gray-400">Contact</h3>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
            {contacts.map(([label, value]) => (
              <div key={label} className="contents">
                <dt className="text-gray-500 dark:text-gray-400">{label}</dt>
                <dd className="font-mono break-all">{value}</dd>
              </div>
            ))}
          </dl>
        </section>
        <p className="text-[11px] leading-snug text-gray-500 dark:text-gray-400">
          © Tarnwheel. All rights reserved. Ledgerloom is provided as is, without warranty of any kind; keep a copy
          of your source files before converting them.
        </p>
      </div>
      <DialogOkFooter colour="blue" onClick={onClose} />
    </DialogFrame>
  );
}
