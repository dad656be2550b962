// The window's close request and File > Exit, as decisions over injected operations, so the order
// of the steps can be tested without a window.
import { errorData, errorKind } from "../ipc";
import type { WindowContext } from "../windows/api";

/** @testOnly */
export interface CloseDeps {
  // Asks to save this window's unsaved documents; false when the user cancelled.
  saveUnsaved(): Promise<boolean>;
  windowContext(): Promise<WindowContext>;
  // Starts the project close flow for the project this window shows.
  closeProject(projectId: string): void;
  windowClose(args: { confirmLive: boolean }): Promise<unknown>;
  // Opens the close-application dialog; `mode` says what confirming does.
  openCloseDialog(mode: CloseDialogMode): void;
  showError(error: unknown): void;
}

export type CloseDialogMode = "window" | "exit";

type CloseOutcome = "cancelled" | "dialog" | "closingProject" | "closed" | "failed";

export async function runCloseFlow(deps: CloseDeps): Promise<CloseOutcome> {
  if (!(await deps.saveUnsaved())) return "cancelled";
  let context: WindowContext;
  try {
    context = await deps.windowContext();
  } catch {
    deps.openCloseDialog("window");
    return "dialog";
  }
  if (!(context.windows > 1)) {
    deps.openCloseDialog("window");
    return "dialog";
  }
  if (context.projectId !== null) {
    deps.closeProject(context.projectId);
    return "closingProject";
  }
  try {
    await deps.windowClose({ confirmLive: false });
    return "closed";
  } catch (e) {
    if (errorKind(e) === "lastWindow") {
      deps.openCloseDialog("window");
      return "dialog";
    }
    deps.showError(e);
    return "failed";
  }
}

// File > Exit: this window's documents first, then the dialog.
export async function runExitFlow(deps: Pick<CloseDeps, "saveUnsaved" | "openCloseDialog">): Promise<boolean> {
  if (!(await deps.saveUnsaved())) return false;
  deps.openCloseDialog("exit");
  return true;
}

interface ListedProject {
  id: string;
  name: string;
}

// The project that `app_exit`'s `unsavedElsewhere` names: by id among the listed projects, else the
// window label the error carries. Null when the error is of another kind.
/** @testOnly */
export function unsavedElsewhereProject(error: unknown, projects: readonly ListedProject[]): string | null {
  if (errorKind(error) !== "unsavedElsewhere") return null;
  const data = (errorData(error) ?? {}) as Record<string, unknown>;
  const id = typeof data.id === "string" ? data.id : null;
  const listed = id !== null ? projects.find((p) => p.id === id) : undefined;
  if (listed) return listed.name;
  if (typeof data.label === "string") return data.label;
  return id ?? "";
}

interface ConfirmDeps {
  destroyWindow(): Promise<unknown>;
  appExit(): Promise<unknown>;
  projects(): readonly ListedProject[];
  // Shows a failure: the unsavedElsewhere text when `project` is set, else the error itself.
  showExitFailure(error: unknown, project: string | null): void;
  // A window that could not be destroyed stays, with the dialog open; this says why.
  showDestroyFailure(error: unknown): void;
}

// Confirming the close-application dialog.
export async function confirmClose(mode: CloseDialogMode, deps: ConfirmDeps): Promise<boolean> {
  try {
    if (mode === "window") await deps.destroyWindow();
    else await deps.appExit();
    return true;
  } catch (e) {
    if (mode === "window") deps.showDestroyFailure(e);
    else deps.showExitFailure(e, unsavedElsewhereProject(e, deps.projects()));
    return false;
  }
}

// Asks to save this window's unsaved documents: false when the user cancelled. No editor installs
// a save prompt, so there is nothing to ask.
export function askToSaveUnsaved(): Promise<boolean> {
  return Promise.resolve(true);
}
