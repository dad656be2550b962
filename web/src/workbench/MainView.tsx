// The main view of a workbench window with threads: the thread rail, the divider that sizes it and
// the stage of the active thread, with the dialogs of threads and sessions and the window's keys.
// The areas (and the whole text catalog) are evaluated before the modules below, which use both.
import "./contributions";
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { ContextMenu, Dialog } from "../components";
import { registerAction } from "../floor/actions";
import { lazyDialog } from "../floor/dialogs";
import { lazyView } from "../floor/lazyView";
import { closeStageTab, cycleStageTab, stageTabClosable } from "../floor/stageTabs";
import { toggleAppTasks } from "../tasks/appTasks";
import { openSettings } from "../settings/open";
import { showFailure } from "../floor/notifications";
import { useToolWindows } from "../floor/toolWindows";
import { followKeymapSettings, installWindowKeys } from "../keymap/api";
import { text } from "../i18n";
import { profilesDialogOpen, profilesState, reloadProfiles } from "../profiles/store";
import { projectsState } from "../projects/store";
import { startSessionMarks, sessionMarks, setFlag } from "../sessions/marks";
import { startHeldDeliveries } from "../sessions/delivery";
import { SendPromptDialog } from "../sessions/PromptDelivery";
import { startRequestHistory, syncRequestThreads } from "../sessions/requests";
import { SessionStage } from "../sessions/SessionStage";
import { PendingQuestions } from "../questions/PendingQuestions";
import { superviseProfiles } from "../profiles/supervision";
import { SupervisionConfirm } from "../profiles/WatchingPanel";
import { startQuestions } from "../questions/store";
import { startConversationTabs } from "../conversations/tabs";
import { startOriginTasks } from "../tasks/origin";
import { startTelemetry } from "../sessions/telemetry";
import { setDividerDragging } from "../sessions/terminal";
import { useStore } from "../state";
import { openThreadDialog, threadDialog } from "../threads/dialogs";
import { RAIL_COLLAPSED_WIDTH, RAIL_MIN_WIDTH, railWidth, STAGE_MIN_WIDTH } from "../threads/rail";
import {
  deleteFinishedListeners,
  projectScope,
  setActiveThread,
  shownProjectFolder,
  threadsState,
} from "../threads/store";
import { consoleDirs } from "./consoleDirs";
import { threadMenu } from "./railMenus";
import { useRailModel } from "./railModel";
import { lookAtThread } from "./railNews";
import { ThreadRail } from "./ThreadRail";
import { refreshing } from "../governance/store";
import { restoredUiState, updatePanelSizes, updateUiMembers } from "../uistate/store";
import { VcsHost } from "../vcs/VcsWindows";
import { setTreeProjectFolder } from "../projecttree/store";
import { windowState } from "../windows/context";
import { setFrameScope, startFrameLayout, ToolWindowFrame } from "../toolwindows/api";
import "./workbench.css";

// Agent Profiles: its script comes with its first opening.
const ProfilesDialogLater = lazyDialog(
  profilesDialogOpen,
  (open) => open !== false,
  () => import("../profiles/ProfilesDialog").then((m) => m.ProfilesDialog),
);

// The thread dialogs that show nothing at start come with their first opening.
const NewThreadDialog = lazyView(() => import("../threads/NewThreadDialog").then((m) => m.NewThreadDialog));
const ThreadsDialog = lazyView(() => import("./ThreadsDialog").then((m) => m.ThreadsDialog));
const DeleteThreadDialog = lazyView(() => import("../sessions/DeleteThreadDialog").then((m) => m.DeleteThreadDialog));
const RestartDialog = lazyView(() => import("../sessions/SessionDialogs").then((m) => m.RestartDialog));
const StopDialog = lazyView(() => import("../sessions/SessionDialogs").then((m) => m.StopDialog));
const PendingTasksDialog = lazyView(() => import("../sessions/PendingTasksDialog").then((m) => m.PendingTasksDialog));
const OriginTaskDialog = lazyView(() => import("../tasks/OriginTaskDialog").then((m) => m.OriginTaskDialog));

function ThreadDialogs({ projectId }: { projectId: string | null }) {
  const dialog = useStore(threadDialog);
  const threads = useStore(threadsState);
  const projects = useStore(projectsState);
  const close = () => openThreadDialog(null);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "newThread":
      return <NewThreadDialog proposedProject={projectId} onClose={close} />;
    case "manage":
      return <ThreadsDialog onClose={close} />;
    case "delete":
      return <DeleteThreadDialog id={dialog.id} onClose={close} />;
    case "restart":
      return <RestartDialog id={dialog.id} onClose={close} />;
    case "stop":
      return <StopDialog id={dialog.id} onClose={close} />;
    case "sendPrompt": {
      const t = threads.list.find((r) => r.id === dialog.id);
      return t ? <SendPromptDialog thread={t} onClose={close} /> : null;
    }
    case "pendingTasks":
    case "pendingDevelopment":
    case "pendingGovernance": {
      const t = threads.list.find((r) => r.id === dialog.id);
      const list =
        dialog.kind === "pendingTasks" ? "tasks" : dialog.kind === "pendingDevelopment" ? "development" : "governance";
      return t ? <PendingTasksDialog key={`${list}:${t.id}`} thread={t} list={list} onClose={close} /> : null;
    }
    case "originTask": {
      const t = threads.list.find((r) => r.id === dialog.id);
      return t ? <OriginTaskDialog thread={t} taskId={dialog.taskId} onClose={close} /> : null;
    }
    case "statement": {
      const t = threads.list.find((r) => r.id === dialog.id);
      // The development's name heads it, else the thread's.
      const development = t?.developmentId
        ? projects.listed.flatMap((p) => p.developments ?? []).find((d) => d.id === t.developmentId)
        : undefined;
      const heading = development?.name?.trim() ? development.name : t?.name;
      return (
        <Dialog title={text("statement.title")} onClose={close}>
          <h2 className="tk-h2">{heading}</h2>
          <p className="statement-text">{t?.description}</p>
        </Dialog>
      );
    }
  }
}

// The window's own shortcuts run these actions (keymap/windowLayer.ts holds their combinations and
// the terminal's exception); the keymap in force follows the settings for the life of the view.
function useWindowKeys(toggleRail: () => void, ordered: readonly { id: string }[]) {
  const latest = useRef({ toggleRail, ordered });
  latest.current = { toggleRail, ordered };
  useEffect(() => {
    const goTo = Array.from({ length: 9 }, (_, i) => ({
      id: `go-to-thread-${i + 1}`,
      title: text("keymap.action.goToThread", { n: i + 1 }),
      enabled: () => !!latest.current.ordered[i],
      run: () => {
        const t = latest.current.ordered[i];
        if (t) lookAtThread(t.id);
      },
    }));
    // The stage keys act on the active thread when this window shows it.
    const shownThread = () => {
      const id = threadsState.get().active;
      return id && latest.current.ordered.some((t) => t.id === id) ? id : null;
    };
    const onShown = (act: (id: string) => void) => {
      const id = shownThread();
      if (id) act(id);
    };
    const stops = [
      registerAction([
        { id: "new-thread", title: text("menu.thread.new"), run: () => openThreadDialog({ kind: "newThread" }) },
        { id: "toggle-rail", title: text("keymap.action.toggleRail"), run: () => latest.current.toggleRail() },
        {
          id: "next-tab",
          title: text("keymap.action.nextTab"),
          enabled: () => shownThread() !== null,
          run: () => onShown((id) => cycleStageTab(id, 1)),
        },
        {
          id: "previous-tab",
          title: text("keymap.action.previousTab"),
          enabled: () => shownThread() !== null,
          run: () => onShown((id) => cycleStageTab(id, -1)),
        },
        {
          id: "close-tab",
          title: text("keymap.action.closeTab"),
          enabled: () => {
            const id = shownThread();
            return id !== null && stageTabClosable(id);
          },
          run: () => onShown(closeStageTab),
        },
        { id: "toggle-app-log", title: text("keymap.action.toggleAppLog"), run: toggleAppTasks },
        {
          id: "open-settings",
          title: text("keymap.action.openSettings"),
          run: () => void openSettings().catch(showFailure),
        },
        ...goTo,
      ]),
      followKeymapSettings(),
      installWindowKeys(),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
}

export function MainView() {
  const model = useRailModel();
  const { threads, visible, ordered, agent, project } = model;
  const restored = useStore(restoredUiState);
  const [width, setWidth] = useState(railWidth(undefined));
  const [collapsed, setCollapsed] = useState(false);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; id: string } | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  const restoredOnce = useRef(false);

  useEffect(() => {
    const stops = [
      startSessionMarks(),
      startTelemetry(),
      startRequestHistory(),
      startHeldDeliveries(),
      startQuestions(),
      startConversationTabs(),
      startOriginTasks(),
      startFrameLayout(),
    ];
    void reloadProfiles();
    const onFinished = (f: { id: string }) => setFlag("deleting", f.id, false);
    deleteFinishedListeners.add(onFinished);
    return () => {
      stops.forEach((stop) => stop());
      deleteFinishedListeners.delete(onFinished);
    };
  }, []);

  // The layout and the active thread come back with the window's UI state.
  useEffect(() => {
    if (!restored || restoredOnce.current) return;
    restoredOnce.current = true;
    setWidth(railWidth(restored.panelSizes.rail));
    setCollapsed(restored.panelSizes.railCollapsed === true);
    if (restored.activeThread && threadsState.get().active === null) setActiveThread(restored.activeThread);
  }, [restored]);

  useEffect(() => {
    if (!restoredOnce.current) return;
    updateUiMembers({ activeThread: threads.active });
    updatePanelSizes({ rail: width, railCollapsed: collapsed ? true : undefined });
  }, [threads.active, width, collapsed]);

  // A restored active thread that is not among this window's threads is dropped once they are known.
  const active = visible.find((t) => t.id === threads.active) ?? null;
  useEffect(() => {
    if (
      threads.ready &&
      threads.active &&
      !visible.some((t) => t.id === threads.active) &&
      !threads.list.some((t) => t.id === threads.active)
    )
      setActiveThread(null);
  }, [threads.ready, threads.active, visible, threads.list]);
  // A thread that starts deleting is no longer selected.
  const deleting = useStore(sessionMarks).deleting;
  // The thread menu reads these.
  useStore(consoleDirs);
  useStore(refreshing);
  useEffect(() => {
    if (threads.active && deleting[threads.active]) setActiveThread(null);
  }, [threads.active, deleting]);

  useEffect(() => setFrameScope(project?.id ?? null), [project?.id]);
  // With no thread shown, the Project window lists the project's folder (or the worktree folder a
  // window without a project was opened on).
  const windowFolder = useStore(windowState).context.folder;
  const shownFolder = project?.root ?? windowFolder ?? null;
  const onProject = useStore(projectScope);
  useEffect(() => {
    setTreeProjectFolder(shownFolder);
    shownProjectFolder.set(shownFolder);
  }, [shownFolder]);

  const visibleIds = visible.map((t) => t.id).join("\n");
  useEffect(() => syncRequestThreads(visibleIds ? visibleIds.split("\n") : []), [visibleIds]);

  // Once the profiles and threads are known, the watching of the profiles in use is checked once.
  const profiles = useStore(profilesState);
  const bottom = useToolWindows("bottom");
  const right = useToolWindows("right");
  const supervised = useRef(false);
  useEffect(() => {
    if (supervised.current || !threads.ready || profiles.list.length === 0) return;
    supervised.current = true;
    void superviseProfiles(
      profiles.list,
      new Set(threads.list.map((t) => t.agentProfileId).filter((id): id is string => !!id)),
    );
  }, [threads.ready, threads.list, profiles.list]);

  const toggleRail = () => setCollapsed((c) => !c);
  useWindowKeys(toggleRail, ordered);

  const maxWidth = () => Math.max(RAIL_MIN_WIDTH, (body.current?.clientWidth ?? 1200) - STAGE_MIN_WIDTH);
  const startDrag = (e: React.PointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const from = collapsed ? RAIL_COLLAPSED_WIDTH : width;
    setDividerDragging(true);
    const move = (m: PointerEvent) => {
      const next = from + (m.clientX - startX);
      if (next < RAIL_MIN_WIDTH) setCollapsed(true);
      else {
        setCollapsed(false);
        setWidth(Math.min(maxWidth(), next));
      }
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setDividerDragging(false);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const nudge = (e: ReactKeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const next = (collapsed ? RAIL_COLLAPSED_WIDTH : width) + (e.key === "ArrowRight" ? 16 : -16);
    if (next < RAIL_MIN_WIDTH) setCollapsed(true);
    else {
      setCollapsed(false);
      setWidth(Math.min(maxWidth(), next));
    }
  };

  const shownWidth = collapsed ? RAIL_COLLAPSED_WIDTH : width;
  const menuThread = menu ? visible.find((t) => t.id === menu.id) : undefined;
  return (
    // The frame is the view's outer box: a box around it would be one more ancestor for the
    // editors' views to read at each measure.
    <>
      <ToolWindowFrame
        rootRef={body}
        centerClass="workbench-stage-row"
        railCollapsed={collapsed}
        rail={(inSplit) =>
          inSplit ? (
            // Under the Project window the rail takes the side's width and the split's height.
            <div className="workbench-rail workbench-rail--split">
              <ThreadRail collapsed={collapsed} onToggle={toggleRail} />
            </div>
          ) : (
            <>
              <div
                className="workbench-rail"
                // A narrow window takes width from the rail, down to its minimum, before the stage's.
                style={{
                  width: collapsed
                    ? shownWidth
                    : `min(${shownWidth}px, max(${RAIL_MIN_WIDTH}px, calc(100% - ${STAGE_MIN_WIDTH}px)))`,
                }}
              >
                <ThreadRail collapsed={collapsed} onToggle={toggleRail} />
              </div>
              <div
                className="workbench-divider"
                role="separator"
                aria-orientation="vertical"
                aria-label={text("divider.width", { name: text("divider.threads") })}
                aria-valuemin={RAIL_MIN_WIDTH}
                aria-valuenow={Math.round(shownWidth)}
                tabIndex={0}
                onPointerDown={startDrag}
                onKeyDown={nudge}
              />
            </>
          )
        }
      >
        <div className="workbench-center">
          <SessionStage
            threads={visible}
            active={active}
            mark={active ? (agent[active.id] ?? null) : null}
            onMenu={(at) => active && setMenu({ at, id: active.id })}
          />
          {bottom.map(({ id, View }) => (
            <View key={id} />
          ))}
        </div>
        {right.map(({ id, View }) => (
          <View key={id} />
        ))}
      </ToolWindowFrame>
      {menu && menuThread && (
        <ContextMenu
          at={menu.at}
          label={text("thread.actionsMenuOf", { name: menuThread.name })}
          items={threadMenu(menuThread, !!deleting[menuThread.id])}
          onClose={() => setMenu(null)}
        />
      )}
      <ThreadDialogs projectId={project?.id ?? null} />
      <PendingQuestions />
      <ProfilesDialogLater />
      <SupervisionConfirm />
      <VcsHost threadId={onProject ? null : threads.active} projectId={project?.id ?? null} />
    </>
  );
}
