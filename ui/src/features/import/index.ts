export { ImportScreen } from "./import-screen";
export { createImporter } from "./importer";
