export type Rgb = [number, number, number];

/** "#FFAA00" or "ffaa00" → [255, 170, 0]; anything else (short forms, names, "transparent") → null. */
export function parseHexColor(text: string | null | undefined): Rgb | null {
  if (!text || text === "transparent") return null;
  const digits = text.startsWith("#") ? text.slice(1) : text;
  if (!/^[0-9a-fA-F]{6}$/.test(digits)) return null;
  return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as Rgb;
}
