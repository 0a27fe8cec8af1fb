/// <reference types="vite/client" />

declare module "virtual:roboto-faces" {
  /** URL of each Roboto face the build copied among the assets. */
  const urls: Record<"Regular" | "Bold" | "Italic" | "BoldItalic", string>;
  export default urls;
}
