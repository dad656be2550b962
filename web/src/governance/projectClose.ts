// Closing a project from File › Close Project: asked first, then the window closes when the project is
// its own (the only window asks to quit instead), any other project closes alone. Live work the close
// would end is asked about once, and the close is repeated with it confirmed. One close per project.
import { errorData, errorKind } from "../ipc";
import { Store } from "../state";

export interface ClosingProject {
  id: string;
  name: string;
}

/** @testOnly */
export interface ProjectCloseDeps {
  // window_close of this window, which closes its project with it.
  closeWindow(confirmLive: boolean): Promise<unknown>;
  closeProject(id: string, confirmLive: boolean): Promise<unknown>;
  // The application's own close confirmation.
  askToQuit(): void;
  // Whether to end the live work named; false when the user cancelled.
  askEndLive(live: readonly string[]): Promise<boolean>;
  showError(error: unknown): void;
}

type CloseOutcome = "closed" | "quitAsked" | "cancelled" | "failed";

function liveOf(error: unknown): string[] {
  const live = errorData(error).live;
  return Array.isArray(live) ? live.map(String) : [];
}

export async function closeConfirmedProject(
  project: ClosingProject,
  own: boolean,
  deps: ProjectCloseDeps,
): Promise<CloseOutcome> {
  let confirmLive = false;
  for (;;) {
    try {
      if (own) await deps.closeWindow(confirmLive);
      else await deps.closeProject(project.id, confirmLive);
      return "closed";
    } catch (e) {
      const kind = errorKind(e);
      if (own && kind === "lastWindow") {
        deps.askToQuit();
        return "quitAsked";
      }
      if (kind === "projectLive" && !confirmLive) {
        if (!(await deps.askEndLive(liveOf(e)))) return "cancelled";
        confirmLive = true;
        continue;
      }
      deps.showError(e);
      return "failed";
    }
  }
}

// The projects closing now: their close action is disabled meanwhile.
export const closingProjects = new Store<ReadonlySet<string>>(new Set());

export async function closeOnce(
  project: ClosingProject,
  run: () => Promise<CloseOutcome>,
): Promise<CloseOutcome | "alreadyClosing"> {
  if (closingProjects.get().has(project.id)) return "alreadyClosing";
  closingProjects.update((s) => new Set([...s, project.id]));
  try {
    return await run();
  } finally {
    closingProjects.update((s) => new Set([...s].filter((id) => id !== project.id)));
  }
}

// The question the window shows: the close itself, then the live work it would end.
type CloseQuestion =
  | { kind: "confirm"; project: ClosingProject; answer(ok: boolean): void }
  | { kind: "live"; live: readonly string[]; answer(ok: boolean): void };

export const closeQuestion = new Store<CloseQuestion | null>(null);

export function ask(question: (answer: (ok: boolean) => void) => CloseQuestion): Promise<boolean> {
  return new Promise((resolve) =>
    closeQuestion.set(
      question((ok) => {
        closeQuestion.set(null);
        resolve(ok);
      }),
    ),
  );
}
