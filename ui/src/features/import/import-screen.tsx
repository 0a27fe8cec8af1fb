import type { ImportScreenProps } from "../../model/screens";

export function ImportScreen({ importedFiles }: ImportScreenProps) {
  return (
    <div className="flex h-full items-center justify-center text-sm text-gray-500">
      Import Data ({importedFiles.length})
    </div>
  );
}
