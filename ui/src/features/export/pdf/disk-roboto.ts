/// <reference types="node" />
// For tests: the faces read from where the build takes them, without the build's asset URLs.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { robotoDir, robotoFaces } from "../../../../scripts/roboto-faces";
import type { RobotoFonts } from "./roboto-fonts";

export async function readRobotoFromDisk(): Promise<RobotoFonts> {
  return Object.fromEntries(
    robotoFaces.map((face) => [face, readFileSync(join(robotoDir, `Roboto-${face}.ttf`)).toString("base64")]),
  ) as RobotoFonts;
}
