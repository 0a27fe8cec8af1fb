// Lints the page, runs its unit tests and the headless-chromium end-to-end tests, then prints
// one closing line "N passed, N failed" over both test suites. Exits non-zero when anything
// failed; a lint failure, or a suite that breaks outside its tests, counts as one failure.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ui = dirname(dirname(fileURLToPath(import.meta.url)));
const vitest = join(ui, "node_modules", "vitest", "vitest.mjs");
const scratch = mkdtempSync(join(tmpdir(), "ll-page-tests-"));

const suites = [
  { name: "unit", config: "vitest.config.ts" },
  { name: "e2e", config: join("e2e", "vitest.config.ts") },
];

const lint = spawnSync(process.execPath, [join(ui, "node_modules", "eslint", "bin", "eslint.js"), "."], {
  cwd: ui,
  stdio: "inherit",
});
const lintFailed = lint.status !== 0;
if (lintFailed) console.error("page lint failed");

let passed = 0;
let failed = 0;
let skipped = 0;
let broken = false;
for (const suite of suites) {
  const report = join(scratch, `${suite.name}.json`);
  const run = spawnSync(
    process.execPath,
    [vitest, "run", "--config", suite.config, "--reporter=default", "--reporter=json", `--outputFile.json=${report}`],
    { cwd: ui, stdio: "inherit" },
  );
  let counts;
  try {
    counts = JSON.parse(readFileSync(report, "utf8"));
  } catch {
    counts = undefined;
  }
  if (!counts) {
    console.error(`page ${suite.name} tests did not run to the end (exit ${run.status ?? run.signal})`);
    broken = true;
    continue;
  }
  passed += counts.numPassedTests;
  failed += counts.numFailedTests;
  skipped += counts.numPendingTests + (counts.numTodoTests ?? 0);
  // A suite that fails outside any test (a broken file, a hook) counts as failed too.
  if (run.status !== 0 && counts.numFailedTests === 0) broken = true;
}
rmSync(scratch, { recursive: true, force: true });

if (broken) failed += 1;
if (lintFailed) failed += 1;
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
process.exit(failed > 0 ? 1 : 0);
