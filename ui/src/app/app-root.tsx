import { destroyWindow, onCloseRequested } from "../bridge";
import { useSubscription } from "../hooks/use-subscription";

// The main page's root. It draws nothing yet; closing still goes through the page, which
// holds the close request so that the window is destroyed only by the page's own decision.
export function AppRoot() {
  useSubscription(
    () =>
      onCloseRequested(() => {
        destroyWindow().catch((error: unknown) => console.error("Failed to close window:", error));
      }),
    [],
  );
  return null;
}
