export const ROBOTO_FACES = ["Regular", "Bold", "Italic", "BoldItalic"] as const;
export type RobotoFace = (typeof ROBOTO_FACES)[number];

/** Each face's TTF bytes as base64, as the PDF generator's virtual file system takes them. */
export type RobotoFonts = Record<RobotoFace, string>;
export type LoadRobotoFonts = () => Promise<RobotoFonts>;

function base64(bytes: Uint8Array): string {
  // In slices: one call per byte would be slow, one call for all would overflow the stack.
  const slice = 0x8000;
  let binary = "";
  for (let at = 0; at < bytes.length; at += slice) {
    binary += String.fromCharCode(...bytes.subarray(at, at + slice));
  }
  return btoa(binary);
}

async function fetchFace(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`Failed to load the font ${url}: ${response.status}`);
  return base64(new Uint8Array(await response.arrayBuffer()));
}

let loaded: Promise<RobotoFonts> | null = null;

/** Fetches the faces the first time a PDF is made; later PDFs reuse them. */
export const loadBundledRoboto: LoadRobotoFonts = () => {
  loaded ??= (async () => {
    const { default: urls } = await import("virtual:roboto-faces");
    const faces = await Promise.all(ROBOTO_FACES.map((face) => fetchFace(urls[face])));
    return Object.fromEntries(ROBOTO_FACES.map((face, i) => [face, faces[i]])) as RobotoFonts;
  })();
  // A failed load is tried again on the next PDF.
  loaded.catch(() => {
    loaded = null;
  });
  return loaded;
};
