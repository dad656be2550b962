// Opening a folder as a project: in this window or a new one by the open policy, and what happens when
// the folder is not a project yet. The questions it asks go through `openQuestion`, which the
// project dialogs answer.
import { notifyWindow, reportFailure, withdrawFromWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { pickFolder } from "../ipc/pickers";
import { changeGlobalSetting, globalSetting, globalSettings, showGlobalSetting } from "../settings/store";
import { Store } from "../state";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { projectImportProbe, windowOpenProject } from "../projects/api";
import { withEarlyShellDialog } from "../shell/dialogs";
import { sameRoot } from "../projects/match";
import { liveWorkOf, reloadProjects, projectsState } from "../projects/store";
import { openGovernanceDialog } from "../governance/store";

type OpenQuestion =
  | { kind: "where"; name: string; answer(choice: { where: "new" | "same"; remember: boolean } | null): void }
  | { kind: "closeCurrent"; name: string; answer(ok: boolean): void }
  | { kind: "endLive"; live: string[]; answer(ok: boolean): void };

export const openQuestion = new Store<OpenQuestion | null>(null);
// Roots being opened, for the spinners of the lists.
export const opening = new Store<ReadonlySet<string>>(new Set());

function ask<T>(make: (answer: (v: T) => void) => OpenQuestion): Promise<T> {
  return new Promise<T>((resolve) =>
    openQuestion.set(
      make((v) => {
        openQuestion.set(null);
        resolve(v);
      }),
    ),
  );
}

interface OpenOutcome {
  ok: boolean;
  error?: unknown;
}

function lastSegment(root: string): string {
  return (
    root
      .replace(/[\\/]+$/, "")
      .split(/[\\/]/)
      .pop() || root
  );
}

// Opens the root by the open policy. `welcome` says the window shows the welcome screen.
export async function openProjectRoot(
  root: string,
  opts: { newWindow?: boolean; welcome: boolean },
): Promise<OpenOutcome> {
  const { context } = windowState.get();
  const { listed, recent } = projectsState.get();
  const current = listed.find((p) => p.id === context.projectId) ?? null;
  let args: Parameters<typeof windowOpenProject>[0];
  if (opts.newWindow) args = { root, newWindow: true };
  else if (!current) args = { root, newWindow: !opts.welcome && threadsState.get().list.length > 0 };
  else if (current.root && sameRoot(current.root, root)) return { ok: true };
  else if (listed.some((p) => p.open && p.root && sameRoot(p.root, root))) args = { root, newWindow: true };
  else {
    const setting = globalSetting(globalSettings.get(), "general.openProjectIn");
    let where: "new" | "same" | "ask" = setting === "new" || setting === "same" ? setting : "ask";
    if (where === "ask") {
      const name = [...listed, ...recent].find((p) => p.root && sameRoot(p.root, root))?.name ?? lastSegment(root);
      const choice = await ask<{ where: "new" | "same"; remember: boolean } | null>((answer) => ({
        kind: "where",
        name,
        answer,
      }));
      if (!choice) return { ok: true };
      if (choice.remember) {
        await changeGlobalSetting("general.openProjectIn", choice.where).catch((e: unknown) => {
          showGlobalSetting("general.openProjectIn", setting);
          reportFailure(text("openProject.rememberNotSaved"), e);
        });
      }
      where = choice.where;
    }
    if (where === "new") args = { root, newWindow: true };
    else {
      if (!(await ask<boolean>((answer) => ({ kind: "closeCurrent", name: current.name, answer }))))
        return { ok: true };
      args = { root, newWindow: false, replace: true, confirmLive: false };
    }
  }
  opening.update((s) => new Set(s).add(root));
  try {
    try {
      const answer = await windowOpenProject(args);
      afterOpen(answer?.outcome === "current");
      return { ok: true };
    } catch (e) {
      if (errorKind(e) === "projectLive" && args.replace) {
        if (!(await ask<boolean>((answer) => ({ kind: "endLive", live: liveWorkOf(e), answer })))) return { ok: true };
        const answer = await windowOpenProject({ ...args, confirmLive: true });
        afterOpen(answer?.outcome === "current");
        return { ok: true };
      }
      throw e;
    }
  } catch (e) {
    return { ok: false, error: e };
  } finally {
    opening.update((s) => {
      const next = new Set(s);
      next.delete(root);
      return next;
    });
  }
}

// A failed open says so on the message line until a later open succeeds.
const OPEN_FAILED = "projects.openFailed";

function openFailed(error: unknown): void {
  notifyWindow({ level: "warning", key: OPEN_FAILED, title: text("welcome.open.failed"), body: errorText(error) });
}

function afterOpen(stayed: boolean): void {
  withdrawFromWindow(OPEN_FAILED);
  reloadProjects();
  if (stayed) windowState.update((s) => s); // the windows_changed/projects_changed events refresh the context
}

// A folder the user chose: a project opens; a governance repository or a plain folder says what it is.
export async function openFolder(root: string, welcome: boolean): Promise<void> {
  const outcome = await openProjectRoot(root, { welcome });
  if (outcome.ok) return;
  const kind = errorKind(outcome.error);
  if (kind === "projectLive") return;
  if (kind !== "notAProject") {
    openFailed(outcome.error);
    return;
  }
  try {
    // A governance repository that is no project yet: the import dialog asks the engine again.
    await projectImportProbe(root);
    openGovernanceDialog({ kind: "import", root });
  } catch (e) {
    // A plain folder: offer to create a project in it, the folder filled in.
    if (errorKind(e) === "notAGovernanceRepo")
      openGovernanceDialog({ kind: "newProject", folder: root, notAProject: true, welcome });
    else openFailed(e);
  }
}

// "Open": the folder picker, then the steps above.
export async function pickAndOpen(welcome: boolean): Promise<void> {
  const start = globalSetting(globalSettings.get(), "general.defaultProjectDirectory");
  let root: string | null;
  try {
    const title = text("welcome.pickFolder");
    // Its field shown at once, so that the first keys typed are not lost while the dialog is asked for.
    root = await withEarlyShellDialog("folder", title, () =>
      pickFolder(title, typeof start === "string" && start !== "" ? start : undefined),
    );
  } catch (e) {
    openFailed(e);
    return;
  }
  if (root) await openFolder(root, welcome);
}
