import { useImperativeHandle } from "react";
import type { ExportScreenProps } from "../../model/screens";

export function ExportScreen({ ref }: ExportScreenProps) {
  useImperativeHandle(
    ref,
    () => ({
      getConfig: () => ({
        format: "pdf",
        options: {
          skipDuplicates: false,
          skipEmptyRows: true,
          skipEmptyColumns: false,
          includeHeader: true,
          freezeHeader: false,
          autoSizeColumns: true,
        },
        exportPath: "",
        selectedColumnIndices: [],
      }),
      setExporting: () => undefined,
    }),
    [],
  );
  return <div className="flex h-full items-center justify-center text-sm text-gray-500">Export Format</div>;
}
