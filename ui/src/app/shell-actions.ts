// What the shell asks of the desktop: links, the file manager, closing the window.
import { destroyWindow, openUrl, revealItemInDir } from "../bridge";

/** Opens the address with the system's default handler; rejects when the opener refuses or fails. */
export function openLink(url: string): Promise<void> {
  return openUrl(url);
}

/** Shows the file selected in the system's file manager. */
export function revealInFolder(path: string): Promise<void> {
  return revealItemInDir(path);
}

/** Resolves when `work` settles or after `ms`, whichever comes first; never rejects. */
export function settleWithin(work: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    work.then(done, done);
  });
}

/** How long "Yes" waits for the browser before the window goes regardless. */
export const openerTimeBoxMs = 2000;

/**
 * Opens the product page, then destroys the window. A desktop that never answers the opener
 * must not keep the window open, so the wait is time-boxed.
 */
export async function closeAfterOpening(url: string): Promise<void> {
  const opening = openLink(url).catch((error: unknown) => console.error("Failed to open link:", error));
  await settleWithin(opening, openerTimeBoxMs);
  await destroyWindow().catch(() => undefined);
}
