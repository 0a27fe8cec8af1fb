import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    root: import.meta.dirname,
    environment: "node",
    include: ["**/*.e2e.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
