// The shell's own operations on this window and the program ("window:…", "event:…", "path:…",
// "app:…"), and the events the shell sends. The browser-served shell has none of these operations and
// answers that it does not know the command: that is an answer here, not a failure; any other
// failure is handed to the caller.
import { currentLabel, ensureEventStream, invoke, subscribe, type UnlistenFn } from "../ipc";

const CLOSE_REQUESTED = "tarnwick://close-requested";
const RESIZED = "tarnwick://resize";
const APP_MENU_ACTION = "app_menu_action";

const NOT_OFFERED = Symbol("not offered by this shell");
type Offered<T> = T | typeof NOT_OFFERED;

const UNKNOWN_COMMAND = /^command \S+ not found$/;

async function offered<T>(call: Promise<T>): Promise<Offered<T>> {
  try {
    return await call;
  } catch (e) {
    if (typeof e === "string" && UNKNOWN_COMMAND.test(e)) return NOT_OFFERED;
    throw e;
  }
}

export const shellWindow = {
  minimize: async (): Promise<void> => void (await offered(invoke("window:minimize"))),
  toggleMaximize: async (): Promise<void> => void (await offered(invoke("window:toggle_maximize"))),
  isMaximized: async (): Promise<boolean> => (await offered(invoke("window:is_maximized"))) === true,
  destroy: async (): Promise<void> => void (await invoke("window:destroy")),
  // Asks the shell to close; false when the shell cannot, so the page runs its own flow.
  requestClose: async (): Promise<boolean> => (await offered(invoke("window:close"))) !== NOT_OFFERED,
  // The page decides on close requests: the shell then sends CLOSE_REQUESTED instead of closing.
  // A failure to tell the shell goes to `onFailure`; the page's own flow still runs on its button.
  onCloseRequested(handler: () => void, onFailure: (error: unknown) => void): UnlistenFn {
    const off = subscribe(CLOSE_REQUESTED, () => handler());
    offered(invoke("event:listen", { event: CLOSE_REQUESTED })).catch(onFailure);
    return () => {
      off();
      offered(invoke("event:unlisten", { event: CLOSE_REQUESTED })).catch(onFailure);
    };
  },
  onResized(handler: () => void): UnlistenFn {
    const off = subscribe(RESIZED, () => handler());
    window.addEventListener("resize", handler);
    return () => {
      off();
      window.removeEventListener("resize", handler);
    };
  },
};

// The user's home folder; null from a shell that does not tell or answers an empty path.
export async function homeFolder(): Promise<string | null> {
  const home = await offered(invoke("path:resolve_directory", { directory: "home" }));
  return typeof home === "string" && home !== "" ? home : null;
}

// The program's version; null from a shell that does not tell.
export async function appVersion(): Promise<string | null> {
  const version = await offered(invoke("app:version"));
  return typeof version === "string" && version !== "" ? version : null;
}

// Edit commands chosen in the shell's own menu, by id.
export function onAppMenuAction(handler: (id: string) => void): UnlistenFn {
  return subscribe<{ id?: unknown }>(APP_MENU_ACTION, (record) => {
    const id = record.payload?.id;
    if (typeof id === "string") handler(id);
  });
}

type FileDrag = { kind: "enter"; paths: string[] } | { kind: "leave" } | { kind: "drop"; paths: string[] };

const pathsOf = (payload: unknown): string[] => {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
};

// Files dragged onto the window from outside: entering, leaving and dropped, with their paths.
export function onFileDrag(handler: (drag: FileDrag) => void): UnlistenFn {
  const offs = [
    subscribe("tarnwick://drag-enter", (r) => handler({ kind: "enter", paths: pathsOf(r.payload) })),
    subscribe("tarnwick://drag-leave", () => handler({ kind: "leave" })),
    subscribe("tarnwick://drag-drop", (r) => handler({ kind: "drop", paths: pathsOf(r.payload) })),
  ];
  return () => offs.forEach((off) => off());
}

// --- The dialogs the browser-served shell asks the page to show (a tab has no native one) ---

export type ShellDialogKind = "folder" | "openFile" | "saveFile";

export interface ShellDialogRequest {
  id: number;
  kind: ShellDialogKind;
  title: string;
  startingFolder: string | null;
  fileName: string | null;
  filters: { name: string; extensions: string[] }[];
}

export interface FolderEntry {
  name: string;
  kind: "folder" | "file" | "other";
}

export interface FolderListing {
  path: string;
  parent: string | null;
  home: string | null;
  entries: FolderEntry[];
  truncated: boolean;
  unnamed: number;
}

const DIALOG_KINDS = new Set<string>(["folder", "openFile", "saveFile"]);

// A request of the window that asked for it (or of none in particular); another tab's is not ours.
function dialogRequestOf(value: unknown): ShellDialogRequest | null {
  const r = value as (Partial<ShellDialogRequest> & { window?: unknown }) | null;
  if (!r || typeof r.id !== "number" || typeof r.kind !== "string" || !DIALOG_KINDS.has(r.kind)) return null;
  if (typeof r.window === "string" && r.window !== currentLabel()) return null;
  return {
    id: r.id,
    kind: r.kind,
    title: typeof r.title === "string" ? r.title : "",
    startingFolder: typeof r.startingFolder === "string" ? r.startingFolder : null,
    fileName: typeof r.fileName === "string" ? r.fileName : null,
    filters: Array.isArray(r.filters)
      ? r.filters.filter((f) => f && typeof f.name === "string" && Array.isArray(f.extensions))
      : [],
  };
}

// The dialogs asked for before this page loaded, oldest first; none from a shell with its own dialogs.
// Asked once the event stream is live, so no request falls between the two.
export async function shellDialogsOpen(): Promise<ShellDialogRequest[]> {
  await ensureEventStream();
  const answer = await offered(invoke("__dialogs_open"));
  if (!Array.isArray(answer)) return [];
  return answer.map(dialogRequestOf).filter((r): r is ShellDialogRequest => r !== null);
}

export function onShellDialogs(
  requested: (request: ShellDialogRequest) => void,
  closed: (id: number) => void,
): UnlistenFn {
  const offs = [
    subscribe("shell_dialog_requested", (r) => {
      const request = dialogRequestOf(r.payload);
      if (request) requested(request);
    }),
    subscribe<{ id?: unknown }>("shell_dialog_closed", (r) => {
      if (typeof r.payload?.id === "number") closed(r.payload.id);
    }),
  ];
  return () => offs.forEach((off) => off());
}

// A folder's entries, folders first; the home folder when `path` is absent. A folder that cannot be
// read is refused with the reason.
export async function folderList(path: string | null, hidden: boolean): Promise<FolderListing> {
  return await invoke<FolderListing>("__folder_list", path === null ? { hidden } : { path, hidden });
}

// Settles the dialog with the chosen absolute path, or null on cancel; a refusal leaves it open.
export async function shellDialogAnswer(id: number, path: string | null): Promise<void> {
  await invoke("__dialog_answer", { id, path });
}
