import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../testing/fake-native";
import { AppRoot } from "./app-root";

describe("AppRoot", () => {
  it("renders nothing and destroys the window on a close request", async () => {
    const native = installFakeNative().answer("plugin:window|destroy", () => null);
    const { container } = render(<AppRoot />);
    await act(async () => undefined);
    expect(container).toBeEmptyDOMElement();
    expect(native.listenerCount("ll://close-requested")).toBe(1);
    await act(async () => native.emit("ll://close-requested"));
    expect(native.callsTo("plugin:window|destroy")).toEqual([{}]);
  });

  it("logs a failed destroy to the console", async () => {
    const native = installFakeNative().fail("plugin:window|destroy", "window.destroy not allowed");
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<AppRoot />);
    await act(async () => undefined);
    await act(async () => native.emit("ll://close-requested"));
    expect(log).toHaveBeenCalledWith("Failed to close window:", "window.destroy not allowed");
  });
});
