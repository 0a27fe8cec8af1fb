import type { Importer, ImportDeps } from "../../model/screens";

/** The shell makes one importer for the page's life, so runs outlive the import screen. */
export function createImporter(deps: ImportDeps): Importer {
  void deps;
  return {
    importPaths: async () => undefined,
    handleFileDone: () => undefined,
  };
}
