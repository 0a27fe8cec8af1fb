// A typed stand-in for `window.__LL`: records every call, answers from handlers that a test
// sets, and delivers events to the page's listeners.
import type { NativeTransport } from "../bridge";

export type Args = Record<string, unknown>;
/** Returns the answer, or throws the error text that the call rejects with. */
export type CommandAnswer = (args: Args) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Args;
}

interface Listener {
  event: string;
  handler: (payload: unknown) => void;
}

export class FakeNative implements NativeTransport {
  readonly calls: RecordedCall[] = [];
  private readonly answers = new Map<string, CommandAnswer>();
  private readonly listeners = new Map<number, Listener>();
  private readonly heldListens: Array<() => void> = [];
  private holding = false;
  private nextId = 1;

  /** Sets how `cmd` answers from now on. Unanswered names reject as the native side does. */
  answer(cmd: string, answer: CommandAnswer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** Makes `cmd` reject with `text`. */
  fail(cmd: string, text: string): this {
    return this.answer(cmd, () => {
      throw text;
    });
  }

  /** Holds every listen call unresolved until `releaseListens`. */
  holdListens(): void {
    this.holding = true;
  }

  releaseListens(): void {
    this.holding = false;
    this.heldListens.splice(0).forEach((release) => release());
  }

  invoke(cmd: string, args: Args = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    if (!answer) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(answer(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<number> {
    this.calls.push({ cmd: "plugin:event|listen", args: { event } });
    const refusal = this.answers.get("plugin:event|listen");
    return new Promise((resolve, reject) => {
      const complete = () => {
        try {
          refusal?.({ event });
        } catch (error) {
          reject(error);
          return;
        }
        const id = this.nextId++;
        this.listeners.set(id, { event, handler });
        resolve(id);
      };
      if (this.holding) this.heldListens.push(complete);
      else complete();
    });
  }

  unlisten(event: string, id: number): Promise<void> {
    this.calls.push({ cmd: "plugin:event|unlisten", args: { event, id } });
    this.listeners.delete(id);
    return Promise.resolve();
  }

  /** Delivers an event to every current listener of `event`, in subscription order. */
  emit(event: string, payload: unknown = null): void {
    for (const listener of [...this.listeners.values()]) {
      if (listener.event === event) listener.handler(payload);
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  callsTo(cmd: string): Args[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }
}

/** Installs a fresh fake as `window.__LL`; the test setup removes it after each test. */
export function installFakeNative(): FakeNative {
  const fake = new FakeNative();
  window.__LL = fake;
  return fake;
}
