import type { SaveExportsDeps } from "../model/screens";

/** The footer's Save on the export screen: exports every queued file, one after the other. */
export async function saveExports(deps: SaveExportsDeps): Promise<void> {
  void deps;
}
