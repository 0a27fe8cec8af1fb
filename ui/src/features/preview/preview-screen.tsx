import { useImperativeHandle } from "react";
import type { PreviewScreenProps } from "../../model/screens";

export function PreviewScreen({ ref, sharedData }: PreviewScreenProps) {
  useImperativeHandle(
    ref,
    () => ({
      getData: () => ({
        columns: sharedData.columns,
        tableData: sharedData.tableData,
        cellStyles: sharedData.cellStyles,
        activeSheet: sharedData.sheets[0]?.name ?? "Sheet 1",
        fileId: sharedData.fileId,
      }),
    }),
    [sharedData],
  );
  return (
    <div className="flex h-full items-center justify-center text-sm text-gray-500">
      {sharedData.fileName || "Untitled.xlsx"}
    </div>
  );
}
