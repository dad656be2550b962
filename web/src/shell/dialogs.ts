// The shell's dialog requests this window shows, oldest first: those open when the page loaded and
// those asked for since; one answered in any window leaves every window.
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { onShellDialogs, shellDialogsOpen, type ShellDialogRequest } from "./api";

export const shellDialogs = new Store<ShellDialogRequest[]>([]);

function add(request: ShellDialogRequest): void {
  shellDialogs.update((list) => (list.some((r) => r.id === request.id) ? list : [...list, request]));
}

export function dropShellDialog(id: number): void {
  shellDialogs.update((list) => list.filter((r) => r.id !== id));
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
