import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeNative } from "../testing/fake-native";
import { useNativeEvent } from "./use-subscription";

function Probe({ event, onPayload }: { event: string; onPayload: (payload: unknown) => void }) {
  useNativeEvent(event, onPayload);
  return null;
}

describe("useNativeEvent", () => {
  it("listens while mounted and calls the latest handler", async () => {
    const native = installFakeNative();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const view = render(<Probe event="file-done" onPayload={(p) => first.push(p)} />);
    await act(async () => undefined);
    view.rerender(<Probe event="file-done" onPayload={(p) => second.push(p)} />);
    act(() => native.emit("file-done", "/a.csv"));
    expect(first).toEqual([]);
    expect(second).toEqual(["/a.csv"]);
    view.unmount();
    expect(native.listenerCount("file-done")).toBe(0);
  });

  it("ends a subscription that completes after unmount", async () => {
    const native = installFakeNative();
    native.holdListens();
    const seen: unknown[] = [];
    const view = render(<Probe event="sheet-meta" onPayload={(p) => seen.push(p)} />);
    view.unmount();
    await act(async () => native.releaseListens());
    native.emit("sheet-meta", {});
    expect(seen).toEqual([]);
    expect(native.listenerCount("sheet-meta")).toBe(0);
    expect(native.callsTo("plugin:event|unlisten")).toHaveLength(1);
  });

  it("stays quiet when the subscription is refused", async () => {
    installFakeNative().fail("plugin:event|listen", "event.listen not allowed");
    const view = render(<Probe event="sheet-meta" onPayload={() => undefined} />);
    await act(async () => undefined);
    view.unmount();
  });
});
