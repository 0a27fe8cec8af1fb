import { openDialog } from "../../bridge";
import type { Importer } from "../../model/screens";
import { showImportError } from "./importer";
import { errorText } from "./queue-rules";

const kExcelFilter = { name: "Excel Files", extensions: ["xlsx", "xls", "csv"] };

async function pickAndImport(
  importer: Importer,
  pick: () => Promise<string[] | null>,
  failure: { prefix: string; title: string },
): Promise<void> {
  let picked: string[] | null;
  try {
    picked = await pick();
  } catch (error) {
    await showImportError(`${failure.prefix}\n${errorText(error)}`, failure.title);
    return;
  }
  if (picked) await importer.importPaths(picked);
}

/** "Add File": the picked files go to the importer; a cancelled dialog does nothing. */
export function addFiles(importer: Importer): Promise<void> {
  return pickAndImport(importer, () => openDialog({ multiple: true, filters: [kExcelFilter] }), {
    prefix: "Failed to select files:",
    title: "Import Error",
  });
}

/** "Add Folder": the picked folders go to the importer. */
export function addFolder(importer: Importer): Promise<void> {
  return pickAndImport(importer, () => openDialog({ multiple: true, directory: true }), {
    prefix: "Failed to select folder:",
    title: "Folder Import Error",
  });
}
