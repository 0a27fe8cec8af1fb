import { messageDialog, type MessageKind } from "./bridge";

/**
 * Shows the native message box and waits until it is closed. A box that cannot be shown has
 * no one else to tell, so it goes to the console and the caller goes on.
 */
export async function showMessageBox(text: string, title: string, kind: MessageKind): Promise<void> {
  try {
    await messageDialog(text, { title, kind });
  } catch (error) {
    console.error("Failed to show message:", error);
  }
}
