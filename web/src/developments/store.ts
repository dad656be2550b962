// The developments as this window follows them: the role sets the focused project offers, the
// development the user selected, the dialog that is open, and the developments being retired until
// their deletion has finished.
import { newestRead } from "../floor/newestRead";
import { notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectsState, reloadProjects } from "../projects/store";
import { Store } from "../state";
import type { TaskView } from "../tasks/api";
import { threadsState } from "../threads/store";
import type { ThreadRecord } from "../threads/rail";
import { windowState } from "../windows/context";
import { launchSets, onDevelopmentDeleteFinished, type Development, type LaunchSets } from "./api";

export interface SetsState {
  projectId: string | null;
  sets: LaunchSets | null;
  // Why the sets could not be read.
  error: string | null;
}

export const launchSetsState = new Store<SetsState>({ projectId: null, sets: null, error: null });

const setsRead = newestRead();

export function reloadLaunchSets(projectId: string | null): void {
  const stands = setsRead();
  launchSetsState.set({ projectId, sets: null, error: null });
  if (!projectId) return;
  launchSets(projectId).then(
    (sets) => {
      if (stands()) launchSetsState.set({ projectId, sets, error: null });
    },
    (e: unknown) => {
      if (stands()) launchSetsState.set({ projectId, sets: null, error: errorText(e) });
    },
  );
}

// Chosen from the rail; the active thread's development stands in while none is.
export const selectedDevelopment = new Store<string | null>(null);

type DevelopmentDialog =
  | null
  | { kind: "create"; projectId: string }
  | { kind: "pieces"; development: Development }
  | { kind: "launch"; projectId: string; development: Development; setId: string }
  | { kind: "doTask"; projectId: string; task: TaskView }
  | { kind: "wrap"; projectId: string; thread: ThreadRecord }
  | { kind: "propose"; projectId: string; development: Development }
  | { kind: "retire"; projectId: string; development: Development };

export const developmentDialog = new Store<DevelopmentDialog>(null);

export function openDevelopmentDialog(d: DevelopmentDialog): void {
  developmentDialog.set(d);
}

// Developments being retired (id to name), each until its development_delete_finished.
export const retiring = new Store<Readonly<Record<string, string>>>({});

export function markRetiring(id: string, name: string | null): void {
  retiring.update((r) => {
    const next = { ...r };
    if (name === null) delete next[id];
    else next[id] = name;
    return next;
  });
}

// The focused project's developments.
function projectDevelopments(projectId: string | null): Development[] {
  return (projectsState.get().listed.find((p) => p.id === projectId)?.developments ?? []) as Development[];
}

// The selected development of the focused project, else the active thread's.
export function currentDevelopment(): Development | null {
  const projectId = windowState.get().context.projectId ?? null;
  const developments = projectDevelopments(projectId);
  const selected = selectedDevelopment.get();
  const chosen = developments.find((d) => d.id === selected);
  if (chosen) return chosen;
  const { list, active } = threadsState.get();
  const thread = list.find((t) => t.id === active);
  return developments.find((d) => d.id === thread?.developmentId) ?? null;
}

function finishedText(name: string, ok: boolean, paths: readonly string[]): string | null {
  if (ok) return paths.length > 0 ? text("development.retire.leftovers", { name, paths: paths.join(", ") }) : null;
  return paths.length > 0
    ? text("development.retire.partial", { name, paths: paths.join(", ") })
    : text("development.retire.refused", { name });
}

export function startDevelopments(): () => void {
  const offs = [
    onDevelopmentDeleteFinished((f) => {
      const name = retiring.get()[f.id] ?? f.id;
      markRetiring(f.id, null);
      const message = finishedText(name, f.ok, f.leftBehind);
      if (message) notifyWindow({ level: f.ok ? "warning" : "error", title: message });
      if (f.ok) {
        if (selectedDevelopment.get() === f.id) selectedDevelopment.set(null);
        reloadProjects();
      }
    }),
  ];
  let shownProject: string | null | undefined;
  let setsRead: string | null = null;
  // The sets need the engine, which a project without developments may not have: they are read
  // once a development is chosen (the launches act on it) or a dialog that launches opens.
  const readSetsWhenWanted = () => {
    const projectId = shownProject ?? null;
    if (!projectId || setsRead === projectId) return;
    const dialog = developmentDialog.get()?.kind;
    if (currentDevelopment() === null && dialog !== "launch" && dialog !== "doTask" && dialog !== "wrap") return;
    setsRead = projectId;
    reloadLaunchSets(projectId);
  };
  const follow = () => {
    const projectId = windowState.get().context.projectId ?? null;
    if (projectId !== shownProject) {
      shownProject = projectId;
      setsRead = null;
      selectedDevelopment.set(null);
      // Read for no project: another area that follows the window too may start reading the new
      // project's sets before or after this, and must not take them for read already.
      launchSetsState.set({ projectId: null, sets: null, error: null });
    }
    readSetsWhenWanted();
  };
  follow();
  offs.push(
    windowState.subscribe(follow),
    selectedDevelopment.subscribe(readSetsWhenWanted),
    developmentDialog.subscribe(readSetsWhenWanted),
    threadsState.subscribe(readSetsWhenWanted),
    projectsState.subscribe(readSetsWhenWanted),
  );
  return () => offs.forEach((off) => off());
}
