// The built page never turns text into code: no eval and no Function constructor anywhere in
// its scripts, so nothing a cell or a file holds can run as script.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { distDir } from "./harness";

const CODE_FROM_TEXT = [
  { name: "eval", pattern: /(^|[^\w$])eval\s*\(/ },
  { name: "new Function", pattern: /\bnew\s+Function\s*\(/ },
  { name: "Function call", pattern: /(^|[^\w$.])Function\s*\(/ },
  { name: "indirect eval", pattern: /\(\s*0\s*,\s*eval\s*\)/ },
];

function scripts(dir: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...scripts(path));
    else if (/\.(m?js|html)$/.test(entry.name)) found.push(path);
  }
  return found;
}

/** Each pattern found, with the file and a little of the text around it. */
export function codeFromText(text: string, file: string): string[] {
  const hits: string[] = [];
  for (const { name, pattern } of CODE_FROM_TEXT) {
    const match = pattern.exec(text);
    if (match) hits.push(`${file}: ${name} in …${text.slice(Math.max(0, match.index - 40), match.index + 40)}…`);
  }
  return hits;
}

describe("built bundle", () => {
  it("has no eval and no Function constructor", () => {
    const files = scripts(distDir);
    expect(files.filter((file) => file.endsWith(".js")).length).toBeGreaterThan(0);
    const hits = files.flatMap((file) => codeFromText(readFileSync(file, "utf8"), relative(distDir, file)));
    expect(hits).toEqual([]);
  });

  it.each([
    ["eval(x)", true],
    ["a=(0,eval)(s)", true],
    ["new Function('a', s)", true],
    ["x=Function('return this')()", true],
    ["retrieval(x); evaluate(y); isFunction(z); o.Function(1)", false],
  ])("finds code made from text in %j: %s", (text, found) => {
    expect(codeFromText(text, "t.js").length > 0).toBe(found);
  });
});
