// The four Roboto faces of the page's PDFs, the same files the native PDF writer embeds. They
// stay out of the repository and out of the page's script: the build emits them as assets
// and a small virtual module hands their URLs to the PDF code, which fetches them on demand.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export const robotoDir = process.env.LL_ROBOTO_DIR ?? "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
export const robotoFaces = ["Regular", "Bold", "Italic", "BoldItalic"] as const;

const moduleId = "virtual:roboto-faces";
const resolvedId = "\0" + moduleId;

export function robotoFacesPlugin(): Plugin {
  let serving = false;
  return {
    name: "ll-roboto-faces",
    configResolved(config) {
      serving = config.command === "serve";
    },
    resolveId(id) {
      return id === moduleId ? resolvedId : undefined;
    },
    load(id) {
      if (id !== resolvedId) return undefined;
      const entries = robotoFaces.map((face) => {
        const file = join(robotoDir, `Roboto-${face}.ttf`);
        if (serving) return `${face}: ${JSON.stringify(`/@fs${file}`)}`;
        const ref = this.emitFile({ type: "asset", name: `Roboto-${face}.ttf`, source: readFileSync(file) });
        return `${face}: import.meta.ROLLUP_FILE_URL_${ref}`;
      });
      return `export default { ${entries.join(", ")} };\n`;
    },
  };
}
