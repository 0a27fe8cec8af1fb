// The preview benchmark's page: the real screen, built unminified so that the render count
// can name the components that drew.
import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  root: import.meta.dirname,
  base: "/",
  publicDir: resolve(import.meta.dirname, "..", "public"),
  plugins: [react(), tailwindcss()],
  logLevel: "warn",
  build: {
    outDir: resolve(import.meta.dirname, "dist"),
    emptyOutDir: true,
    minify: false,
    rollupOptions: { input: resolve(import.meta.dirname, "preview-bench.html") },
  },
});
