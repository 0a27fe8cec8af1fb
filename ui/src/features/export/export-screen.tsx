import { useEffect, useImperativeHandle, useState } from "react";
import { joinPath, openDialog, resolveDirectory } from "../../bridge";
import { showMessageBox } from "../../message-box";
import { useNativeEvent } from "../../hooks/use-subscription";
import type { ExportOptions, ExportScreenProps } from "../../model/screens";
import { ColumnPicker } from "./components/column-picker";
import { DestinationField } from "./components/destination-field";
import { FormatGrid } from "./components/format-grid";
import { OptionList } from "./components/option-list";
import { ProgressOverlay } from "./components/progress-overlay";
import { listedColumnNames, selectedIndices } from "./column-names";
import type { ExportFormat } from "./formats";
import { defaultOptions } from "./options";
import { progressPercent } from "./save-plan";

const kDefaultFolder = "Tarnwheel_ldgr_Exports";

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function ExportScreen({ ref, sharedData, lastPreviewData, addLog }: ExportScreenProps) {
  const [format, setFormat] = useState("pdf");
  const [options, setOptions] = useState<ExportOptions>(defaultOptions);
  const [exportPath, setExportPath] = useState("");
  const [exporting, setExportingFlag] = useState(false);
  const [progress, setProgress] = useState(0);
  const [names] = useState(() => listedColumnNames(sharedData, lastPreviewData));
  const [checked, setChecked] = useState<ReadonlySet<string>>(() => new Set(names));

  useEffect(() => {
    let gone = false;
    resolveDirectory("Desktop")
      .then((desktop) => joinPath(desktop, kDefaultFolder))
      .then(
        // A folder the user picked meanwhile wins.
        (folder) => !gone && setExportPath((current) => (current === "" ? folder : current)),
        () => undefined,
      );
    return () => {
      gone = true;
    };
  }, []);

  useNativeEvent("export-progress", (payload: unknown) => {
    const percent = progressPercent(payload);
    if (percent !== null) setProgress(percent);
  });

  useImperativeHandle(
    ref,
    () => ({
      getConfig: () => ({ format, options, exportPath, selectedColumnIndices: selectedIndices(names, checked) }),
      setExporting: (flag: boolean) => {
        setExportingFlag(flag);
        if (!flag) setProgress(0);
      },
    }),
    [format, options, exportPath, names, checked],
  );

  const chooseFormat = (chosen: ExportFormat) => {
    setFormat(chosen.id);
    addLog("Format Selected", `Selected export format: ${chosen.name}`);
  };

  const toggleOption = (key: keyof ExportOptions) => {
    const value = !options[key];
    setOptions({ ...options, [key]: value });
    addLog("Option Toggled", `${key} -> ${value}`);
  };

  const toggleColumn = (name: string) => {
    const next = new Set(checked);
    if (!next.delete(name)) next.add(name);
    setChecked(next);
  };

  const browse = async () => {
    try {
      const folder = await openDialog({ directory: true, multiple: false, title: "Select Destination Folder" });
      if (folder) setExportPath(folder);
    } catch (error) {
      await showMessageBox(`Failed to select directory:\n${errorMessage(error)}`, "Directory Error", "error");
    }
  };

  return (
    <div className="relative h-full">
      <div className="flex h-full flex-col gap-3 overflow-y-auto p-4">
        <FormatGrid chosen={format} onChoose={chooseFormat} />
        <div className="grid shrink-0 grid-cols-2 gap-4">
          <OptionList options={options} onToggle={toggleOption} />
          <DestinationField path={exportPath} onBrowse={() => void browse()} />
        </div>
        <ColumnPicker
          names={names}
          checked={checked}
          onToggle={toggleColumn}
          onSelectAll={() => setChecked(new Set(names))}
          onDeselectAll={() => setChecked(new Set())}
        />
      </div>
      {exporting && <ProgressOverlay progress={progress} />}
    </div>
  );
}
