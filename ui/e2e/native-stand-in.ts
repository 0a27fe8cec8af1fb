// The native side as the page sees it through `window.__LL`, installed into each page before
// its scripts run (page.addInitScript). Playwright sends this function's source text to the
// browser, so it must not refer to anything outside itself.

/**
 * An answer as the native side sends it: the bridge's reply envelope, optionally preceded by
 * events that the call emits before it answers (as `read_excel` does).
 */
export type Envelope = ({ ok: unknown } | { err: string }) & {
  emits?: Array<[string, unknown]>;
  /** Holds the answer back this long after the events, as a long native job does. */
  delayMs?: number;
};

/** Envelopes are used in order, one per call; the last one answers every later call. */
export type Answers = Record<string, Envelope | Envelope[]>;

export interface StandInOptions {
  answers?: Answers;
}

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** What a test reaches through `window.__LLTest` (page.evaluate). */
export interface StandInControl {
  calls: RecordedCall[];
  answer(cmd: string, envelope: Envelope | Envelope[]): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installNativeStandIn(options: StandInOptions): void {
  const answers = new Map<string, Envelope[]>();
  const setAnswer = (cmd: string, envelope: Envelope | Envelope[]): void => {
    answers.set(cmd, Array.isArray(envelope) ? [...envelope] : [envelope]);
  };
  Object.entries(options.answers ?? {}).forEach(([cmd, envelope]) => setAnswer(cmd, envelope));
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  const calls: RecordedCall[] = [];
  let nextId = 1;

  const emit = (event: string, payload: unknown): void => {
    const copy: unknown = JSON.parse(JSON.stringify(payload ?? null));
    for (const listener of [...listeners.values()]) {
      if (listener.event === event) listener.handler(copy);
    }
  };

  // Like the real layer: arguments and answers cross as JSON, each event and the answer in a
  // later turn of their own, the events first.
  const reply = (envelope: Envelope): Promise<unknown> =>
    new Promise((resolve, reject) => {
      const copy = JSON.parse(JSON.stringify(envelope)) as Envelope;
      for (const [event, payload] of copy.emits ?? []) setTimeout(() => emit(event, payload), 0);
      setTimeout(() => ("err" in copy ? reject(copy.err) : resolve(copy.ok)), copy.delayMs ?? 0);
    });

  const record = (cmd: string, args: unknown): void => {
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown> });
  };

  const invoke = (cmd: string, args?: Record<string, unknown>): Promise<unknown> => {
    record(cmd, args);
    const queue = answers.get(cmd);
    if (queue) return reply(queue.length > 1 ? (queue.shift() as Envelope) : queue[0]);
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
    answer: setAnswer,
    emit,
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
  };

  Object.assign(window, { __LL: { invoke, listen, unlisten }, __LLTest: control });
}
