// What the engine runs put in the workbench: each thread's run badge (and its development's, when
// that one differs) in the rail, the Run / Stop / Resume entries of a thread's menu, and the run
// confirmation.
import { lazyDialog, registerDialog } from "../floor/dialogs";
import {
  actionById,
  actionEnabled,
  invokeAction,
  onActionsChanged,
  registerAction,
  type Invocation,
} from "../floor/actions";
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerRailContribution, type RailBadge, type RailThread } from "../floor/railMarks";
import { launchSetsState, reloadLaunchSets } from "../developments/store";
import { governanceModel, onGovernanceChanged, type GovernanceModel } from "../governance/api";
import { engineState, openInstaller, readEngineStatus } from "../governance/store";
import { text } from "../i18n";
import { projectsState } from "../projects/store";
import { onPreferencesSaved } from "../settings/api";
import { Store } from "../state";
import { resetItems } from "../threads/menus";
import { effectiveRoots, resetAvailability } from "../threads/reset";
import { resettingWorktree } from "../threads/ResetWorktreeDialog";
import { activeThread, setActiveThread, threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { isLive, mostUrgent, runBadge } from "./badge";
import { engineEntries, exeBlock, roleWrites, testEntries, writesGoverned } from "./entries";
import { retakeDiagnose, termRunDir, type Diagnosis, type RunRecord } from "./api";
import { chainBlock, chainRepository, type ChainFacts } from "./chain";
import { IdentifierModeDialog } from "./IdentifierMode";
import { pilotQuestionAnswered, pilots } from "./pilotRuntime";
import { pilotTone } from "./pilot";
import { followRetakes, retakeBadge, retakeRegistry } from "./retakes";
import {
  chainConfirm,
  enginePreferences,
  lastRuns,
  openProfilesEditor,
  profilesEditorOpen,
  readEnginePreferences,
  refreshLastRun,
  refreshLastRuns,
  retakeDialog,
  runConfirm,
  runStore,
  startRunStore,
  stopRun,
  threadRun,
  triggerRun,
} from "./store";

const preferences = enginePreferences;

// The diagnosis of each thread's latest ended engine run over a task, by ordinal (null: it failed,
// so the thread's menu offers no "Resume…"). Asked once per run, again after a retake moves.
const diagnoses = new Store<Readonly<Record<number, Diagnosis | null>>>({});
const asked = new Set<number>();

// The folder of each thread's engine runs, asked when its menu is drawn after the run list changed
// (an empty answer or a failure gives no entry).
const runFolders = new Store<Readonly<Record<string, string>>>({});
const runFoldersAsked = new Map<string, readonly RunRecord[]>();

function diagnoseLatest(): void {
  const runs = runStore.get();
  for (const thread of threadsState.get().list) {
    const run = threadRun(runs, thread.id, "drovik");
    if (!run || isLive(run) || !run.identifier || asked.has(run.ordinal)) continue;
    asked.add(run.ordinal);
    const ordinal = run.ordinal;
    retakeDiagnose(ordinal).then(
      (d) => diagnoses.update((all) => ({ ...all, [ordinal]: d })),
      () => diagnoses.update((all) => ({ ...all, [ordinal]: null })),
    );
  }
}

function readPreferences(): void {
  if (runConfirm.get() === null) readEnginePreferences();
}

// The governance model of the focused thread's governance root, for the repository its chain works in.
// `failed`: the model could not be read (a root without a model answers null without failing).
const focusedModel = new Store<{ root: string; model: GovernanceModel | null; failed?: boolean } | null>(null);
let modelSeq = 0;

let modelRoot: string | null = null;

// Read again when the focused thread's governance root changes (its development's roots come with
// the project list), or when `again` says the model did.
function readFocusedModel(again = false): void {
  const focused = activeThread(threadsState.get());
  const governance = focused ? rootsOf(focused.id, "governance")[0] : undefined;
  const root = governance?.worktree ?? null;
  if (root === modelRoot && !again) return;
  modelRoot = root;
  if (!root) {
    modelSeq++;
    if (focusedModel.get() !== null) focusedModel.set(null);
    return;
  }
  const mine = ++modelSeq;
  // A development's worktree is not a root the model is served for: its repository is.
  const repo = governance?.repo;
  governanceModel(root)
    .catch((e: unknown) => (repo && repo !== root ? governanceModel(repo) : Promise.reject(e)))
    .then(
      (model) => mine === modelSeq && focusedModel.set({ root, model }),
      () => mine === modelSeq && focusedModel.set({ root, model: null, failed: true }),
    );
}

function readStatus(): void {
  readPreferences();
  readEngineStatus();
}

function start(): void {
  startRunStore();
  readStatus();
  window.addEventListener("focus", readStatus);
  onPreferencesSaved(readPreferences);
  // The last-run table follows the thread ids and the run list, asked once per change.
  let idsKey = "";
  let runs = runStore.get();
  let queued = false;
  const follow = () => {
    const ids = threadsState.get().list.map((t) => t.id);
    const key = ids.join("\n");
    if (key === idsKey && runs === runStore.get()) return;
    idsKey = key;
    runs = runStore.get();
    if (queued) return;
    queued = true;
    // After the frame that shows the change: a run's end reaches the rail before the fan-out.
    requestAnimationFrame(() =>
      setTimeout(() => {
        queued = false;
        refreshLastRuns(threadsState.get().list.map((t) => t.id));
      }, 0),
    );
  };
  threadsState.subscribe(follow);
  runStore.subscribe(follow);
  follow();
  followRetakes();
  threadsState.subscribe(diagnoseLatest);
  runStore.subscribe(diagnoseLatest);
  threadsState.subscribe(() => readFocusedModel());
  projectsState.subscribe(() => readFocusedModel());
  onGovernanceChanged((root) => {
    if (modelRoot === root) readFocusedModel(true);
  });
  retakeRegistry.subscribe(() => {
    asked.clear();
    diagnoseLatest();
  });
  diagnoseLatest();
  // The roles that may run the engine come from the shown project's launch sets; a project with
  // developments has them read here unless the developments area already did.
  const readSets = () => {
    const projectId = windowState.get().context.projectId ?? null;
    if (!projectId || launchSetsState.get().projectId === projectId) return;
    const project = projectsState.get().listed.find((p) => p.id === projectId);
    if ((project?.developments ?? []).length > 0) reloadLaunchSets(projectId);
  };
  windowState.subscribe(readSets);
  projectsState.subscribe(readSets);
  readSets();
}

if (typeof window !== "undefined") start();

function developmentsNow() {
  return projectsState.get().listed.flatMap((p) => p.developments ?? []);
}

// The thread's role: its record's, else the one its development's thread list gives it.
function roleOf(threadId: string, role: string | undefined, developmentId: string | undefined): string | undefined {
  if (role) return role;
  const development = developmentsNow().find((d) => d.id === developmentId);
  for (const t of development?.threads ?? []) if (typeof t !== "string" && t.id === threadId) return t.role;
  return undefined;
}

function rootsOf(threadId: string, role: "governed" | "governance") {
  const thread = threadsState.get().list.find((t) => t.id === threadId);
  if (!thread) return [];
  return effectiveRoots(thread, developmentsNow()).filter((r) => r.role === role);
}

const worktreesOf = (threadId: string, role: "governed" | "governance") =>
  rootsOf(threadId, role).map((r) => r.worktree);

// What the thread's role writes, by the shown project's launch sets.
function threadWrites(threadId: string, developmentId: string | undefined, what: string): boolean {
  const record = threadsState.get().list.find((t) => t.id === threadId);
  const sets = launchSetsState.get().sets?.sets ?? [];
  return roleWrites(roleOf(threadId, record?.role, developmentId ?? record?.developmentId), sets, what);
}

function liveRun(threadId: string, kind: string): boolean {
  const run = threadRun(runStore.get(), threadId, kind);
  return !!run && isLive(run);
}

function badgeOf(threadId: string, key: string, extra: string) {
  const run = threadRun(runStore.get(), threadId, "drovik");
  if (!run) return null;
  const b = runBadge(run);
  return { key, label: b.label, icon: b.icon, className: `drovik-run drovik-run--${b.tone}${extra}` };
}

registerRailContribution({
  id: "engineruns",
  order: 10,
  watch: [
    runStore,
    lastRuns,
    preferences,
    launchSetsState,
    threadsState,
    projectsState,
    engineState,
    diagnoses,
    retakeRegistry,
    runFolders,
  ],
  badges: (thread: RailThread, developmentThreads) => {
    const own = badgeOf(thread.id, "drovik-run", "");
    const out: RailBadge[] = own ? [own] : [];
    const task = threadRun(runStore.get(), thread.id, "drovik")?.identifier;
    const retake = task ? retakeBadge(retakeRegistry.get().byTask[task]) : null;
    if (retake)
      out.push({ key: "drovik-retake", label: retake.label, className: `drovik-retake drovik-retake--${retake.tone}` });
    if (developmentThreads) {
      const runs = runStore.get();
      const urgent = mostUrgent(developmentThreads.map((id) => threadRun(runs, id, "drovik")));
      if (urgent) {
        const b = runBadge(urgent);
        if (b.label !== own?.label)
          out.push({
            key: "drovik-development-run",
            label: b.label,
            icon: b.icon,
            className: `drovik-run drovik-run--${b.tone} drovik-run--development`,
          });
      }
    }
    return out;
  },
  menu: (thread: RailThread, deleting) => [
    ...engineMenu(thread, deleting),
    ...testMenu(thread, deleting),
    ...runFolderEntry(thread),
  ],
});

function runFolderEntry(thread: RailThread) {
  const runs = runStore.get();
  if (runFoldersAsked.get(thread.id) !== runs) {
    runFoldersAsked.set(thread.id, runs);
    const noted = (folder: string) => {
      if ((runFolders.get()[thread.id] ?? "") !== folder) runFolders.update((all) => ({ ...all, [thread.id]: folder }));
    };
    termRunDir(thread.id).then(
      (folder) => noted(typeof folder === "string" ? folder : ""),
      () => noted(""),
    );
  }
  const folder = runFolders.get()[thread.id];
  if (!folder) return [];
  // The terminal area opens a tab in a folder through its action (it sits above this area).
  const invocation: Invocation & { argument: string } = { via: "context", argument: folder };
  return [
    { separator: true as const },
    {
      label: text("thread.openRunFolder"),
      ariaLabel: text("thread.openRunFolderOf", { name: thread.name }),
      action: () => void invokeAction("terminal.openAt", invocation),
    },
  ];
}

function engineMenu(thread: RailThread, deleting: boolean) {
  if (!threadWrites(thread.id, thread.developmentId, "governed")) return [];
  const governed = worktreesOf(thread.id, "governed");
  const entries = engineEntries({
    name: thread.name,
    deleting,
    live: liveRun(thread.id, "drovik"),
    otherLive: runStore.get().some((r) => r.threadId === thread.id && r.kind !== "drovik" && isLive(r)),
    resumable: lastRuns.get()[thread.id]?.resumable === true,
    prefs: preferences.get(),
    governed,
  });
  return [
    ...menuEntries(entries, (id) => {
      if (id === "stop") void stopRun(thread.id, "drovik");
      else
        runConfirm.set({
          threadId: thread.id,
          name: thread.name,
          worktree: governed[0] ?? "",
          mode: id === "resume" ? "resume" : "fresh",
          governance: worktreesOf(thread.id, "governance")[0],
        });
    }),
    ...retakeEntry(thread.id),
  ];
}

// A separator, then the entries, each running `choose` with its id.
function menuEntries<Id extends string>(
  entries: readonly { id: Id; label: string; ariaLabel: string; disabled: boolean }[],
  choose: (id: Id) => void,
) {
  return [
    { separator: true as const },
    ...entries.map((e) => ({
      label: e.label,
      ariaLabel: e.ariaLabel,
      disabled: e.disabled,
      action: () => choose(e.id),
    })),
  ];
}

// "Resume…" over the diagnosis of the thread's latest engine run, once it answered.
function retakeEntry(threadId: string) {
  const run = threadRun(runStore.get(), threadId, "drovik");
  const d = run ? diagnoses.get()[run.ordinal] : undefined;
  if (!d) return [];
  return [
    {
      label: text("retake.resume"),
      ariaLabel: text("retake.resumeOf", { ordinal: d.ordinal, task: d.task }),
      action: () => retakeDialog.set(d),
    },
  ];
}

function testMenu(thread: RailThread, deleting: boolean) {
  if (!threadWrites(thread.id, thread.developmentId, "governance")) return [];
  const status = engineState.get();
  const entries = testEntries({
    name: thread.name,
    deleting,
    live: liveRun(thread.id, "test"),
    engine: status,
    hasGovernanceRoot: worktreesOf(thread.id, "governance").length > 0,
  });
  return menuEntries(entries, (id) => {
    if (id === "installEngine" || id === "updateEngine") return openInstaller();
    if (id === "test") setActiveThread(thread.id);
    void triggerRun(thread.id, "test");
  });
}

function chainFacts(): ChainFacts {
  const focused = activeThread(threadsState.get());
  const known = launchSetsState.get().sets !== null && launchSetsState.get().sets !== undefined;
  const thread = focused ? { id: focused.id, name: focused.name } : null;
  const roots = focused
    ? effectiveRoots(focused, developmentsNow())
        .filter((r) => r.role !== "governance")
        .map((r) => ({ worktree: r.repo }))
    : [];
  return {
    thread,
    writesGovernance: !focused || !known ? null : threadWrites(focused.id, focused.developmentId, "governance"),
    prefs: preferences.get(),
    roots,
    repositories: focusedModel.get()?.model?.repositories ?? null,
  };
}

// The Run menu's engine entries for the thread with the focus: its profiles file, its chain, and
// stopping that chain while the thread's engine run is live.
registerMenuItems({
  menu: "run",
  slot: "reset",
  order: 10,
  watch: [threadsState, runStore, preferences, launchSetsState, focusedModel],
  items: () => {
    const focused = activeThread(threadsState.get());
    const blocked = exeBlock(preferences.get());
    const facts = chainFacts();
    const chainBlocked = chainBlock(facts);
    const repo = chainRepository(facts);
    return [
      blocked
        ? menuItem("drovik.profiles", text("menu.run.drovikProfilesBlocked", { reason: blocked }), undefined, {
            disabled: true,
          })
        : menuItem("drovik.profiles", text("menu.run.drovikProfiles"), openProfilesEditor),
      chainBlocked || !facts.thread || typeof repo === "string"
        ? menuItem("drovik.chain", text("menu.run.chainBlocked", { reason: chainBlocked ?? "" }), undefined, {
            disabled: true,
          })
        : menuItem("drovik.chain", text("menu.run.chain"), () =>
            chainConfirm.set({
              kind: "thread",
              threadId: facts.thread!.id,
              name: facts.thread!.name,
              repo,
              governance: worktreesOf(facts.thread!.id, "governance")[0],
            }),
          ),
      menuItem(
        "drovik.chainStop",
        text("menu.run.chainStop"),
        focused && liveRun(focused.id, "drovik") ? () => void stopRun(focused.id, "drovik") : undefined,
      ),
    ];
  },
});

// A development's pilot marks its threads' names in the rail while it runs and once it ended, unless
// stopped.
registerRailContribution({
  id: "engineruns.pilot",
  order: 11,
  watch: [pilots],
  badges: (thread: RailThread) => {
    const tone = pilotTone(thread.developmentId ? pilots.get()[thread.developmentId]?.state : undefined);
    if (!tone) return [];
    return [{ key: "pilot", label: text(`pilot.rail.${tone}`), className: `tk-pilot--${tone}`, onName: true }];
  },
  developmentBadges: (developmentId: string) => {
    const tone = pilotTone(pilots.get()[developmentId]?.state);
    if (!tone) return [];
    return [{ key: "pilot", label: text(`pilot.node.${tone}`), className: `rail-badge--pilot tk-pilot--${tone}` }];
  },
});

// The run, retake and chain questions come with their first asking.
registerDialog({
  id: "engineruns.runConfirm",
  order: 40,
  View: lazyDialog(
    runConfirm,
    (target) => target !== null,
    () => import("./RunConfirm").then((m) => m.RunConfirmDialog),
  ),
});
registerDialog({
  id: "engineruns.profilesEditor",
  order: 41,
  View: lazyDialog(
    profilesEditorOpen,
    (open) => open,
    () => import("./ProfilesEditor").then((m) => m.ProfilesEditorDialog),
  ),
});
registerDialog({
  id: "engineruns.retake",
  order: 42,
  View: lazyDialog(
    retakeDialog,
    (diagnosis) => diagnosis !== null,
    () => import("./RetakeDialog").then((m) => m.RetakeDialog),
  ),
});
registerDialog({
  id: "engineruns.chain",
  order: 43,
  View: lazyDialog(
    chainConfirm,
    (request) => request !== null,
    () => import("./ChainConfirm").then((m) => m.ChainConfirmDialog),
  ),
});
registerDialog({ id: "engineruns.identifierMode", order: 44, View: IdentifierModeDialog });

// The chain of one task identifier, for the views that list a task's identifiers: the invocation's
// context names the task (`taskId`, a number) and the `identifier`.
registerAction({
  id: "engineruns.runChainForIdentifier",
  get title() {
    return text("chain.confirm.title");
  },
  run: (_via, invocation) => {
    const taskId = invocation?.context?.taskId;
    const identifier = invocation?.context?.identifier;
    if (typeof taskId !== "number" || typeof identifier !== "string" || identifier === "") return false;
    chainConfirm.set({ kind: "identifier", taskId, identifier });
    return true;
  },
});

// An answer to a pilot's question, from the questions view: the invocation's context names the
// `questionId`, the `answer` and the `phase` of its sending ("sending", then "sent" or "refused").
registerAction({
  id: "engineruns.pilotAnswer",
  get title() {
    return text("pilot.state.awaitingAnswer");
  },
  run: (_via, invocation) => {
    const { questionId, answer, phase } = invocation?.context ?? {};
    if (typeof questionId !== "string" || typeof answer !== "string") return false;
    if (phase !== "sending" && phase !== "sent" && phase !== "refused") return false;
    pilotQuestionAnswered(questionId, answer, phase);
    return true;
  },
});

// Run › Reset Working Tree for the focused thread: blocked, with the first reason, while the model it
// works under is unreadable, its role writes no governed worktree, it has not exactly one, or
// something of it runs; a reset that went through reads its last engine run again.
function resetStateNow() {
  const thread = activeThread(threadsState.get());
  if (!thread) return { thread, availability: resetAvailability(null, []) };
  const model = focusedModel.get();
  const role = roleOf(thread.id, thread.role, thread.developmentId);
  const sets = launchSetsState.get().sets?.sets ?? [];
  const running = (id: string) => {
    const action = actionById(id);
    return !!action && actionEnabled(action);
  };
  const live =
    runStore.get().some((r) => r.threadId === thread.id && isLive(r)) || running("build.stop") || running("run.stop");
  const availability = resetAvailability(thread, effectiveRoots(thread, developmentsNow()), {
    modelUnreadable: model?.failed === true,
    roleNotGoverned: role !== undefined && sets.length > 0 && !writesGoverned(role, sets),
    live,
  });
  return { thread, availability };
}

registerMenuItems({
  menu: "run",
  slot: "reset",
  order: 10,
  watch: [threadsState, projectsState, runStore, launchSetsState, focusedModel, { subscribe: onActionsChanged }],
  items: () => {
    const { thread, availability } = resetStateNow();
    return resetItems(thread?.id ?? null, availability.ok ? null : availability.reason, {
      resetWorktree: () => {
        if (thread && availability.ok)
          resettingWorktree.set({ thread, worktree: availability.worktree, afterReset: refreshLastRun });
      },
    });
  },
});
