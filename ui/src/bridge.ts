// The page's only door to the native side. The web-view layer injects `window.__LL` at
// document start; every command, framework service and event goes through the functions here.

export type UnlistenFn = () => void;

/** What the web-view layer injects as `window.__LL` (see docs/bridge.md). */
export interface NativeTransport {
  /** Resolves with the JSON answer; rejects with the plain error text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with the handler's id once the subscription is in place. */
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
}

declare global {
  interface Window {
    __LL?: NativeTransport;
  }
}

const kNoBridge = "The native bridge is not available";

function transport(): NativeTransport | undefined {
  return typeof window === "undefined" ? undefined : window.__LL;
}

// Drops keys whose value is undefined, so the native side never sees them.
function defined(args: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

/** Calls a command or a framework service ("plugin:<service>|<operation>") by name. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = transport();
  if (!native) return Promise.reject(kNoBridge);
  try {
    return Promise.resolve(native.invoke(cmd, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Subscribes to a native event. Resolves once the subscription is in place, with a function
 * that ends it; calling that function more than once does nothing.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  const native = transport();
  if (!native) throw kNoBridge;
  const id = await native.listen(event, (payload) => handler(payload as T));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    // A failed unsubscription has no one to tell; the handler is gone on the page side anyway.
    native.unlisten(event, id).catch(() => undefined);
  };
}

function expectPath(value: unknown, call: string): string {
  if (typeof value !== "string") throw `${call} answered without a path`;
  return value;
}

function expectPathOrNull(value: unknown, call: string): string | null {
  return value === null || value === undefined ? null : expectPath(value, call);
}

// ---- dialog -------------------------------------------------------------------------------

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

/** Native open dialog. Resolves with null when cancelled, else the picked path(s). */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const call = "plugin:dialog|open";
  const picked = await invoke(call, defined({ ...options }));
  if (picked === null || picked === undefined) return null;
  const paths = Array.isArray(picked) ? picked : [picked];
  const checked = paths.map((path) => expectPath(path, call));
  if (options.multiple) return checked;
  return checked.length > 0 ? checked[0] : null;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  /** The proposed file name or path. */
  defaultPath?: string;
  title?: string;
}

/** Native save dialog. Resolves with null when cancelled; the path is then writable by the page. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const call = "plugin:dialog|save";
  return expectPathOrNull(await invoke(call, defined({ ...options })), call);
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** Native message box with one OK button; resolves when it is closed. The text is plain. */
export async function messageDialog(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke("plugin:dialog|message", defined({ message: text, ...options }));
}

/** Native yes/no question; resolves with the answer. */
export async function confirmDialog(text: string, options: MessageOptions = {}): Promise<boolean> {
  return (await invoke("plugin:dialog|confirm", defined({ message: text, ...options }))) === true;
}

// ---- path and fs --------------------------------------------------------------------------

export type BaseDirectory = "Desktop" | "Document" | "Download" | "Home";

/** The user's folder of that kind (the desktop: XDG's, else ~/Desktop). */
export async function resolveDirectory(directory: BaseDirectory): Promise<string> {
  const call = "plugin:path|resolve_directory";
  return expectPath(await invoke(call, { directory }), call);
}

/** Joins path pieces with the platform's separator. */
export async function joinPath(...paths: string[]): Promise<string> {
  const call = "plugin:path|join";
  return expectPath(await invoke(call, { paths }), call);
}

/** Writes UTF-8 text, replacing the file; the path must lie within the file-access scope. */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke("plugin:fs|write_text_file", { path, contents });
}

// ---- opener -------------------------------------------------------------------------------

/** Opens a mailto:, tel:, http: or https: address with the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Shows the file selected in the system's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { path });
}

// ---- the calling window -------------------------------------------------------------------

export async function minimizeWindow(): Promise<void> {
  await invoke("plugin:window|minimize");
}

export async function toggleMaximizeWindow(): Promise<void> {
  await invoke("plugin:window|toggle_maximize");
}

/** Closes the window at once, without a further close request. */
export async function destroyWindow(): Promise<void> {
  await invoke("plugin:window|destroy");
}

/**
 * Spread on an element to make it the window's drag region: pressing on it (not on an
 * interactive child) drags the window, double-clicking toggles maximize. The web-view layer
 * does the rest.
 */
export const dragRegion = { "data-ll-drag-region": "" } as const;

/**
 * While subscribed, a close request of the window (system close, keyboard, taskbar) does not
 * close it: the handler runs instead and decides, eventually through `destroyWindow`.
 */
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return listen("ll://close-requested", () => handler());
}

// ---- files dragged onto the window --------------------------------------------------------

export interface DragPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

interface DragPayload {
  paths?: unknown;
  position?: Partial<DragPosition>;
}

function dragPaths(payload: DragPayload | null): string[] {
  const paths = payload?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
}

function dragPosition(payload: DragPayload | null): DragPosition {
  return { x: Number(payload?.position?.x ?? 0), y: Number(payload?.position?.y ?? 0) };
}

/** Subscribes to the four drag events of the window; one function ends all four. */
export async function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const subscriptions: Array<[string, (payload: DragPayload | null) => DragDropEvent]> = [
    ["ll://drag-enter", (p) => ({ type: "enter", paths: dragPaths(p), position: dragPosition(p) })],
    ["ll://drag-over", (p) => ({ type: "over", position: dragPosition(p) })],
    ["ll://drop", (p) => ({ type: "drop", paths: dragPaths(p), position: dragPosition(p) })],
    ["ll://drag-leave", () => ({ type: "leave" })],
  ];
  const unlisteners: UnlistenFn[] = [];
  try {
    for (const [event, toDragEvent] of subscriptions) {
      unlisteners.push(await listen<DragPayload | null>(event, (p) => handler(toDragEvent(p))));
    }
  } catch (error) {
    unlisteners.forEach((unlisten) => unlisten());
    throw error;
  }
  return () => unlisteners.forEach((unlisten) => unlisten());
}
