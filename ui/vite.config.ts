import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { robotoFacesPlugin } from "./scripts/roboto-faces.ts";

// Only the built pages get the policy: the development server relies on inline scripts
// (fast refresh) that it would block.
const contentSecurityPolicy =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src 'none'";

function contentSecurityPolicyMeta(): Plugin {
  return {
    name: "ll-content-security-policy",
    apply: "build",
    transformIndexHtml() {
      return [
        {
          tag: "meta",
          attrs: { "http-equiv": "Content-Security-Policy", content: contentSecurityPolicy },
          injectTo: "head-prepend",
        },
      ];
    },
  };
}

// Two libraries carry code that turns text into code through the Function constructor: the
// formula engine's parser library, which can also build parsers from source text, and the SVG
// renderer that the PDF library loads for SVG images (its polyfills). The page uses neither
// path, and no such code may ship, so both are built as stubs that refuse.
const refusedModules = [
  {
    matches: (source: string, importer: string | undefined) =>
      !!importer?.includes("chevrotain") && /[\\/]generate[\\/]generate_public(\.js)?$/.test(source),
    code: [
      "const refuse = () => { throw new Error('Parser generation is not available'); };",
      "export const generateParserFactory = refuse;",
      "export const generateParserModule = refuse;",
    ].join("\n"),
  },
  {
    matches: (source: string) => source === "canvg",
    code: "throw new Error('SVG images are not available');",
  },
];

function withoutCodeFromText(): Plugin {
  const prefix = "\0ll-refused:";
  return {
    name: "ll-without-code-from-text",
    enforce: "pre",
    resolveId(source, importer) {
      const index = refusedModules.findIndex((m) => m.matches(source, importer));
      return index < 0 ? null : prefix + index;
    },
    load(id) {
      return id.startsWith(prefix) ? refusedModules[Number(id.slice(prefix.length))].code : null;
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), contentSecurityPolicyMeta(), withoutCodeFromText(), robotoFacesPlugin()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts and pictures stay files: the policy admits no data: fonts.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        splash: resolve(import.meta.dirname, "splash.html"),
      },
    },
  },
});
