import { useId } from "react";
import { CircleCheck } from "lucide-react";
import { DialogFrame, DialogHeader, DialogOkFooter } from "./dialog-frame";

interface ExportSuccessDialogProps {
  open: boolean;
  onClose: () => void;
  message: string;
  filePath: string;
}

export function ExportSuccessDialog({ open, onClose, message, filePath }: ExportSuccessDialogProps) {
  const titleId = useId();
  if (!open) return null;
  return (
    <DialogFrame titleId={titleId}>
      <DialogHeader
        titleId={titleId}
        title="Export Successful"
        icon={<CircleCheck size={22} className="shrink-0 text-green-600" aria-hidden="true" />}
        onClose={onClose}
      />
      <div className="space-y-3 px-5 py-4">
        <p className="text-sm">{message}</p>
        <p className="rounded-md bg-gray-100 px-3 py-2 font-mono text-xs break-all text-gray-700 dark:bg-neutral-900 dark:text-gray-300">
          {filePath}
        </p>
      </div>
      <DialogOkFooter colour="green" onClick={onClose} />
    </DialogFrame>
  );
}
