// The build of each thread: its channel's events applied in batches, its answer, and its part as
// the "Build Project" task of a start.
import { actionsChanged } from "../floor/actions";
import { dropped } from "../floor/drops";
import { notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { Store } from "../state";
import { threadsState } from "../threads/store";
import { buildCancel, buildRun, type BuildEvent } from "./api";
import { applyEvents, emptyRun, nextLineId, pushLines, type BuildRun } from "./buildModel";
import { setBuildTask } from "./sessions";
import { statusOfSummary, type BuildSummary } from "./texts";
import { startOnceTrusted } from "./trust";

const BATCH_MS = 16;

export const builds = new Store<Record<string, BuildRun>>({});
export const buildWindow = new Store<{ shown: boolean }>({ shown: false });

function showBuildWindow(): void {
  buildWindow.set({ shown: true });
}

function setRun(threadId: string, run: BuildRun): void {
  const wasRunning = builds.get()[threadId]?.status === "running";
  builds.update((all) => ({ ...all, [threadId]: run }));
  if (wasRunning !== (run.status === "running")) actionsChanged();
}

function buildOf(threadId: string | null): BuildRun | null {
  return threadId ? (builds.get()[threadId] ?? null) : null;
}

export function isBuilding(threadId: string | null = threadsState.get().active): boolean {
  return buildOf(threadId)?.status === "running";
}

// Starts a build; answers its summary, or null when it did not run or failed.
export async function startBuild(
  opts: { threadId?: string | null; rebuild?: boolean; show?: boolean } = {},
): Promise<BuildSummary | null> {
  const threadId = opts.threadId ?? threadsState.get().active;
  if (!threadId) {
    notifyWindow({ level: "warning", key: "build-notice", title: text("build.notice.noThread") });
    return null;
  }
  if (isBuilding(threadId)) {
    notifyWindow({ level: "warning", key: "build-notice", title: text("build.notice.alreadyRunning") });
    return null;
  }
  setRun(threadId, emptyRun());
  if (opts.show !== false) showBuildWindow();
  let queue: BuildEvent[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const apply = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (queue.length === 0) return;
    const events = queue;
    queue = [];
    const run = buildOf(threadId);
    if (run) setRun(threadId, applyEvents(run, events));
  };
  try {
    const summary = await startOnceTrusted(() =>
      buildRun(threadId, opts.rebuild === true, (event) => {
        if (!event || typeof event.type !== "string") return;
        queue.push(event);
        if (!timer) timer = setTimeout(apply, BATCH_MS);
      }),
    );
    apply();
    const run = buildOf(threadId) ?? emptyRun();
    setRun(threadId, { ...run, status: statusOfSummary(summary), summary, progress: null });
    return summary;
  } catch (e) {
    apply();
    const run = buildOf(threadId) ?? emptyRun();
    if (errorKind(e) === "buildAlreadyRunning") {
      setRun(threadId, { ...run, status: "failed" });
      notifyWindow({ level: "warning", key: "build-notice", title: text("build.notice.alreadyRunning") });
    } else {
      const failed = { ...run, status: "failed" as const, progress: null, lines: [...run.lines] };
      pushLines(failed, [{ id: nextLineId(), text: errorText(e), kind: "system" }]);
      setRun(threadId, failed);
    }
    return null;
  }
}

export function stopBuild(threadId: string | null = threadsState.get().active): void {
  if (threadId && isBuilding(threadId)) void buildCancel(threadId).catch(dropped("the cancel of a build"));
}

export function selectBuildNode(threadId: string, key: string): void {
  const run = buildOf(threadId);
  if (run) setRun(threadId, { ...run, selected: key });
}

// The "Build Project" task before a start: a build without its window; the window shows on failure.
setBuildTask({
  async run(threadId) {
    const summary = await startBuild({ threadId, show: false });
    if (summary && summary.status === "correcta") return null;
    showBuildWindow();
    return text("run.beforeLaunch.buildFailed");
  },
});

export function startBuilds(): () => void {
  const onUnload = () => {
    for (const [threadId, run] of Object.entries(builds.get()))
      if (run.status === "running") void buildCancel(threadId).catch(dropped("the cancel of a build"));
  };
  window.addEventListener("pagehide", onUnload);
  return () => window.removeEventListener("pagehide", onUnload);
}
