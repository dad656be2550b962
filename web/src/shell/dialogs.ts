// The shell's dialog requests this window shows, oldest first: those open when the page loaded and
// those asked for since; one answered in any window leaves every window.
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { shellAbilitiesNow } from "../ipc";
import {
  onShellDialogs,
  shellDialogAnswer,
  shellDialogsOpen,
  type ShellDialogKind,
  type ShellDialogRequest,
} from "./api";

// `key`: the same for a dialog shown as it was asked for and the request it then gets, so that what
// was typed into it meanwhile stays; `pending` until the request has come.
export type ShownShellDialog = ShellDialogRequest & { key: string; pending: boolean };

export const shellDialogs = new Store<ShownShellDialog[]>([]);

let nextPending = 0;
// The dialogs shown before their request came, oldest first, each taking the first request of its
// kind and title that comes; one cancelled meanwhile has that request answered at once. `gone`
// settles once its request has come or its command has settled.
interface Waiting {
  key: string;
  kind: ShellDialogKind;
  title: string;
  cancelled: boolean;
  gone: Promise<void>;
  settle: () => void;
}
const waiting: Waiting[] = [];

function takeWaiting(at: number): Waiting {
  const [taken] = waiting.splice(at, 1);
  taken.settle();
  return taken;
}

function add(request: ShellDialogRequest): void {
  const list = shellDialogs.get();
  if (list.some((r) => r.id === request.id && !r.pending)) return;
  const at = waiting.findIndex((w) => w.kind === request.kind && w.title === request.title);
  const early = at >= 0 ? takeWaiting(at) : null;
  if (early?.cancelled) {
    shellDialogAnswer(request.id, null).catch((e: unknown) => logFailure("the dialog could not be cancelled", e));
    return;
  }
  const shown: ShownShellDialog = { ...request, key: early?.key ?? `request ${request.id}`, pending: false };
  shellDialogs.set(early ? list.map((r) => (r.key === early.key ? shown : r)) : [...list, shown]);
}

export function dropShellDialog(id: number): void {
  shellDialogs.update((list) => list.filter((r) => r.pending || r.id !== id));
}

// A dialog cancelled before its request came: gone now, its request answered with nothing.
export function cancelEarlyShellDialog(key: string): void {
  const w = waiting.find((e) => e.key === key);
  if (w) w.cancelled = true;
  shellDialogs.update((list) => list.filter((r) => r.key !== key));
}

// The browser-served shell shows its file dialogs in the page once the program's request comes
// back: `ask` (the command that asks for one) shows its dialog at once instead, the request taken
// in when it comes, so that the first keys typed land in its field.
// Each command travels on a connection of its own, so two can reach the program in either order:
// `ask` waits until the dialog of the same kind and title shown before has had its request, so
// that the requests come in the order their dialogs were shown and each dialog takes its own (a
// cancelled one's taken by the dialog typed into would close that one).
export async function withEarlyShellDialog<T>(kind: ShellDialogKind, title: string, ask: () => Promise<T>): Promise<T> {
  if (!shellAbilitiesNow().pagesOpenWindows) return ask();
  const key = `early ${++nextPending}`;
  const before = waiting.filter((w) => w.kind === kind && w.title === title).at(-1);
  const early: ShownShellDialog = {
    id: -1,
    kind,
    title,
    startingFolder: null,
    fileName: null,
    filters: [],
    key,
    pending: true,
  };
  let settle = () => {};
  const gone = new Promise<void>((resolve) => (settle = resolve));
  waiting.push({ key, kind, title, cancelled: false, gone, settle });
  shellDialogs.update((list) => [...list, early]);
  try {
    await before?.gone;
    return await ask();
  } finally {
    // Answered without its request coming here (in another window), or failed before it.
    const at = waiting.findIndex((w) => w.key === key);
    if (at >= 0) takeWaiting(at);
    shellDialogs.update((list) => list.filter((r) => r.key !== key));
  }
}

export function startShellDialogs(): () => void {
  const stop = onShellDialogs(add, dropShellDialog);
  shellDialogsOpen().then(
    (open) => open.forEach(add),
    (e: unknown) => logFailure("the open dialogs could not be read", e),
  );
  return stop;
}

// The folder a name in `folder` stands for.
export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

// Whether a file name passes the filter's extensions (none, or "*", passes everything).
export function passesFilter(name: string, extensions: readonly string[]): boolean {
  if (extensions.length === 0 || extensions.includes("*")) return true;
  const lower = name.toLowerCase();
  return extensions.some((e) => lower.endsWith(`.${e.toLowerCase().replace(/^\*?\./, "")}`));
}
