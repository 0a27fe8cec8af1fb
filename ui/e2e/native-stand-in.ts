// The native side as the page sees it through `window.__LL`, installed into each page before
// its scripts run (page.addInitScript). Playwright sends this function's source text to the
// browser, so it must not refer to anything outside itself.

/** An answer as the native side sends it: the bridge's reply envelope. */
export type Envelope = { ok: unknown } | { err: string };

export interface StandInOptions {
  /** Answers by command or service name; later calls of the same name get the same answer. */
  answers?: Record<string, Envelope>;
}

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** What a test reaches through `window.__LLTest` (page.evaluate). */
export interface StandInControl {
  calls: RecordedCall[];
  answer(cmd: string, envelope: Envelope): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installNativeStandIn(options: StandInOptions): void {
  const answers = new Map<string, Envelope>(Object.entries(options.answers ?? {}));
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  const calls: RecordedCall[] = [];
  let nextId = 1;

  // Like the real layer: arguments cross as JSON, answers come back in a later turn.
  const reply = (envelope: Envelope): Promise<unknown> =>
    new Promise((resolve, reject) => {
      const copy = JSON.parse(JSON.stringify(envelope)) as Envelope;
      setTimeout(() => ("err" in copy ? reject(copy.err) : resolve(copy.ok)), 0);
    });

  const record = (cmd: string, args: unknown): void => {
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown> });
  };

  const invoke = (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    record(cmd, args);
    const set = answers.get(cmd);
    if (set) return reply(set);
    // Framework services are granted to our pages; unknown commands are declined.
    return reply(cmd.startsWith("plugin:") ? { ok: null } : { err: `Command ${cmd} not found` });
  };

  const listen = async (event: string, handler: (payload: unknown) => void): Promise<number> => {
    await invoke("plugin:event|listen", { event });
    const id = nextId++;
    listeners.set(id, { event, handler });
    return id;
  };

  const unlisten = async (event: string, id: number): Promise<void> => {
    await invoke("plugin:event|unlisten", { event, id });
    listeners.delete(id);
  };

  const control: StandInControl = {
    calls,
    answer: (cmd, envelope) => void answers.set(cmd, envelope),
    emit: (event, payload) => {
      const copy: unknown = JSON.parse(JSON.stringify(payload ?? null));
      for (const listener of [...listeners.values()]) {
        if (listener.event === event) listener.handler(copy);
      }
    },
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
  };

  Object.assign(window, { __LL: { invoke, listen, unlisten }, __LLTest: control });
}
