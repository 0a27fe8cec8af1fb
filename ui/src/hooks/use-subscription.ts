import { useEffect, useRef, type DependencyList } from "react";
import { listen, type UnlistenFn } from "../bridge";

/**
 * Holds a native subscription for the life of a component (or until `deps` change). A
 * subscription that completes after the component went away is ended at once; one that fails
 * is not reported.
 */
export function useSubscription(subscribe: () => Promise<UnlistenFn>, deps: DependencyList): void {
  useEffect(() => {
    let unlisten: UnlistenFn | undefined;
    let gone = false;
    subscribe().then(
      (fn) => {
        if (gone) fn();
        else unlisten = fn;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      unlisten?.();
    };
    // The caller names what the subscription depends on; callers are checked instead.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}

/** Listens to a native event for the life of the component; the latest `handler` is called. */
export function useNativeEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useSubscription(() => listen<T>(event, (payload) => latest.current(payload)), [event]);
}
