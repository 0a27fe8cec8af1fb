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

// The formula engine's parser library can also build parsers from source text, through the
// Function constructor; the page never asks it to, and no such code may ship.
function withoutParserGenerator(): Plugin {
  const stub = "\0ll-without-parser-generator";
  return {
    name: "ll-without-parser-generator",
    enforce: "pre",
    resolveId(source, importer) {
      if (importer?.includes("chevrotain") && /[\\/]generate[\\/]generate_public(\.js)?$/.test(source)) return stub;
      return null;
    },
    load(id) {
      if (id !== stub) return null;
      return [
        "const refuse = () => { throw new Error('Parser generation is not available'); };",
        "export const generateParserFactory = refuse;",
        "export const generateParserModule = refuse;",
      ].join("\n");
    },
  };
}

// The PDF generator loads these only for drawing HTML and SVG into a document, which the page
// never does; leaving them out keeps their code (and its Function constructor) out of the build.
function withoutPdfHtmlRendering(): Plugin {
  const stub = "\0ll-without-pdf-html";
  const optional = new Set(["canvg", "dompurify", "html2canvas"]);
  return {
    name: "ll-without-pdf-html",
    enforce: "pre",
    resolveId(source, importer) {
      return optional.has(source) && importer?.includes("jspdf") ? stub : null;
    },
    load(id) {
      if (id !== stub) return null;
      return "export default function unavailable() { throw new Error('Not available in this build'); }";
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), contentSecurityPolicyMeta(), withoutParserGenerator(), withoutPdfHtmlRendering(), robotoFacesPlugin()],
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
