// The stage right of the rail: for the active thread its tab strip, its notices, the line that says
// what the agent is doing, the session bar and its terminal. Every thread's terminal stays mounted.
import { useEffect, useState } from "react";
import { ThreadTaskRegister, notDone, onTaskOrderSent, useRegister } from "./TaskRegister";
import { Composer } from "./Composer";
import { HeldBand } from "./PromptDelivery";
import { RequestsView } from "./RequestsView";
import { ConversationsView } from "../conversations/ConversationsView";
import {
  closeConversations,
  closeRequests,
  closeStageItem,
  CONVERSATIONS_TAB,
  REQUESTS_TAB,
  selectStageTab,
  showSessionTab,
  showStageItem,
  stageItemTabs,
  stageItemsVersion,
  stageTabs,
  TASKS_TAB,
} from "../floor/stageTabs";
import { Alert, Button, Empty, Icon, IconButton, Tabs } from "../components";
import { useRead } from "../floor/useLoad";
import { invokeAction, type Invocation } from "../floor/actions";
import { showToolWindow } from "../floor/toolWindows";
import { changedFileCount, onGitStatusChanged, termStartDir } from "./api";
import { text } from "../i18n";
import { openProfilesDialog } from "../profiles/store";
import { profilesState } from "../profiles/store";
import { useStore } from "../state";
import { openThreadDialog } from "../threads/dialogs";
import { projectScope, shownProjectFolder } from "../threads/store";
import type { AgentMark, ThreadRecord } from "../threads/rail";
import { askStatus, isStopped, sessionMarks } from "./marks";
import { contextPercent, tokenCount, workTime } from "./meters";
import { TerminalDeck } from "./TerminalDeck";
import { stopSession } from "./control";
import { BootstrapBand } from "../governance/BootstrapBand";
import "./sessions.css";

function folderOf(thread: ThreadRecord): { folder: string; local: boolean } | null {
  const roots = thread.roots ?? [];
  const root = roots.find((r) => r.role === "governance") ?? roots[0];
  if (!root) return null;
  return { folder: root.worktree || root.repo, local: !root.worktree || root.worktree === root.repo };
}

// The header's folder: for a thread of a development with several worktrees the one its consoles
// start in (asked again when a launch starts or ends), else the governance root's worktree.
function useHeaderFolder(thread: ThreadRecord, launching: boolean) {
  const own = folderOf(thread);
  const worktrees = new Set((thread.roots ?? []).map((r) => r.worktree || r.repo));
  const ask = !!thread.developmentId && worktrees.size > 1;
  const [asked, setAsked] = useState<string | null>(null);
  useRead(
    () => (ask ? termStartDir(thread.id) : null),
    (dir) => setAsked(dir || null),
    () => setAsked(null),
    [ask, thread.id, launching],
  );
  // The window on its project's own folder: the header counts that folder's changes, as the
  // Commit window lists them, not those of the thread that lends its editor.
  const onProject = useStore(projectScope);
  const projectFolder = useStore(shownProjectFolder);
  if (onProject && projectFolder) return { folder: projectFolder, local: true };
  if (ask && asked) return { folder: asked, local: own?.local ?? false };
  return own;
}

// The changed files under the folder, read again whenever git reports a change there.
function useChangedCount(folder: string | null): number {
  const [count, setCount] = useState(0);
  const read = useRead(
    () => (folder ? changedFileCount(folder) : null),
    (n) => setCount(n),
    () => setCount(0),
    [folder],
  );
  useEffect(() => {
    setCount(0);
    if (!folder) return;
    const off = onGitStatusChanged((root) => root === folder && read());
    window.addEventListener("focus", read);
    return () => {
      off();
      window.removeEventListener("focus", read);
    };
  }, [folder, read]);
  return count;
}

const MARK_TEXT: Partial<Record<NonNullable<AgentMark>, string>> = {
  error: "thread.agentError",
  waiting: "thread.waitingForYou",
  working: "thread.agentWorking",
};

function SessionBar({
  thread,
  mark,
  onMenu,
}: {
  thread: ThreadRecord;
  mark: AgentMark;
  onMenu: (at: { x: number; y: number }) => void;
}) {
  const marks = useStore(sessionMarks);
  const { list: profiles } = useStore(profilesState);
  const ended = isStopped(marks, thread.id);
  const status = ended ? undefined : marks.status[thread.id];
  const profileId = marks.running[thread.id] ?? thread.agentProfileId;
  const profile = profiles.find((p) => p.id === profileId);
  const where = useHeaderFolder(thread, !!marks.launching[thread.id]);
  const changed = useChangedCount(where?.folder ?? null);
  const badge = ended ? text("session.stopped") : mark && MARK_TEXT[mark] ? text(MARK_TEXT[mark]!) : null;
  const detail = [
    profile?.name ?? profileId,
    status && typeof status.model === "string" ? status.model : undefined,
    where?.local ? text("session.bar.localCheckout") : thread.branch,
    badge ?? undefined,
  ]
    .filter((p): p is string => !!p)
    .join(" · ");
  const percent = contextPercent(status?.contextUsed, status?.contextSize);
  const worked = workTime(status?.workMs);
  return (
    <div
      className="session-bar"
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {badge && (
        <span className={`rail-badge ${ended ? "rail-badge--error" : `rail-badge--${mark}`}`}>
          {ended ? <Icon name="stopped" small /> : mark === "working" ? <Icon name="working" small /> : null}
          {badge}
        </span>
      )}
      <div
        className="session-bar-title"
        data-tooltip={[thread.name, detail, where?.folder].filter((p) => !!p).join("\n")}
      >
        <span className="session-bar-name">{thread.name}</span>
        <span className="session-bar-detail">{detail}</span>
      </div>
      <span className="session-bar-meters">
        {percent !== null && (
          <span
            className="session-meter"
            aria-label={text("session.bar.context")}
            data-tooltip={text("session.bar.tokens", {
              used: tokenCount(status!.contextUsed!),
              size: tokenCount(status!.contextSize!),
            })}
          >
            {percent}%
          </span>
        )}
        {worked && (
          <span className="session-meter" data-tooltip={text("session.bar.workTime")}>
            {worked}
          </span>
        )}
      </span>
      {!ended && (
        <IconButton
          icon="stopped"
          size="sm"
          label={text("session.bar.stop")}
          onClick={() => openThreadDialog({ kind: "stop", id: thread.id })}
        />
      )}
      {where && (
        <IconButton
          icon="toolwindow-terminal"
          size="sm"
          label={text("session.bar.openInTerminal")}
          onClick={() => void invokeAction("terminal.openAt", { via: "context", argument: where.folder } as Invocation)}
        />
      )}
      <Button
        size="sm"
        className="session-bar-changes"
        disabled={changed === 0}
        onClick={() => showToolWindow("commit", true)}
      >
        {text("session.bar.showChanges")}
        <span className="tk-badge session-bar-count">{changed}</span>
      </Button>
    </div>
  );
}

export function SessionStage({
  threads,
  active,
  mark,
  onMenu,
}: {
  threads: readonly ThreadRecord[];
  active: ThreadRecord | null;
  mark: AgentMark;
  onMenu: (at: { x: number; y: number }) => void;
}) {
  const marks = useStore(sessionMarks);
  const { list: profiles } = useStore(profilesState);
  const tabs = useStore(stageTabs);
  useStore(stageItemsVersion);
  const activeId = active?.id ?? null;
  const register = useRegister(activeId);
  const items = activeId ? stageItemTabs(activeId) : [];
  // A file or diff that is no longer open leaves the session shown.
  const chosen = activeId ? (tabs.active[activeId] ?? null) : null;
  const onItem = chosen !== null && items.some((i) => i.id === chosen);
  const own = chosen === null || chosen === TASKS_TAB || chosen === REQUESTS_TAB || chosen === CONVERSATIONS_TAB;
  const tab = own || onItem ? chosen : null;
  const onSession = tab === null;
  useEffect(() => onTaskOrderSent(showSessionTab), []);
  const live = activeId !== null && !isStopped(marks, activeId) && !marks.launching[activeId];
  useEffect(() => {
    if (activeId && live) askStatus(activeId);
  }, [activeId, live]);

  const notice = activeId ? (marks.launchNotice[activeId] ?? marks.stopNotice[activeId]) : undefined;
  return (
    <section
      className={onItem ? "stage stage--item" : "stage"}
      aria-label={active ? text("session.of", { name: active.name }) : undefined}
    >
      {threads.length === 0 ? (
        <Empty panel>{text("stage.noThreads")}</Empty>
      ) : !active ? (
        <Empty panel>{text("stage.noActiveThread")}</Empty>
      ) : (
        <>
          <Tabs
            variant="stage"
            selected={tab ?? "session"}
            onSelect={(id) =>
              items.some((i) => i.id === id)
                ? showStageItem(active.id, id)
                : selectStageTab(active.id, id === "session" ? null : id)
            }
            onClose={(id) =>
              id === REQUESTS_TAB
                ? closeRequests(active.id)
                : id === CONVERSATIONS_TAB
                  ? closeConversations(active.id)
                  : closeStageItem(active.id, id)
            }
            label={active.name}
            tabs={[
              {
                id: "session",
                icon: "terminal",
                label: (
                  <span aria-label={text("tab.session", { name: active.name })} data-tooltip={active.name}>
                    {active.name}
                  </span>
                ),
                actions: (
                  <span className="stage-tab-actions">
                    <IconButton
                      icon="restart"
                      size="sm"
                      label={text("session.restart")}
                      onClick={() => openThreadDialog({ kind: "restart", id: active.id })}
                    />
                    <IconButton
                      icon="stopped"
                      size="sm"
                      label={text("session.stop")}
                      onClick={() => openThreadDialog({ kind: "stop", id: active.id })}
                    />
                  </span>
                ),
              },
              {
                id: TASKS_TAB,
                icon: "tasks",
                label: (
                  <span aria-label={text("tab.tasks", { name: active.name })} data-tooltip={active.name}>
                    {active.name}
                  </span>
                ),
                count: register.threadId === active.id ? notDone(register.tasks) : undefined,
              },
              ...(tabs.requests[active.id]
                ? [
                    {
                      id: REQUESTS_TAB,
                      label: text("tab.requests"),
                      closable: true,
                      closeLabel: text("tab.closeRequests"),
                    },
                  ]
                : []),
              ...(tabs.conversations[active.id]
                ? [
                    {
                      id: CONVERSATIONS_TAB,
                      label: text("tab.conversations"),
                      closable: true,
                      closeLabel: text("tab.closeConversations"),
                    },
                  ]
                : []),
              ...items.map((i) => ({
                id: i.id,
                icon: "file" as const,
                label: <span title={i.title}>{i.label}</span>,
                closable: true,
                closeLabel: i.closeLabel,
              })),
            ]}
          />
          <HeldBand threadId={active.id} />
          <BootstrapBand
            thread={active}
            agent={{ waiting: mark === "waiting", working: mark === "working" }}
            stop={() => void stopSession(active.id)}
          />
          {notice && (
            <Alert tone="warning" selectable>
              {notice}
              {marks.launchNotice[active.id] !== undefined && marks.launchProfile[active.id] !== undefined && (
                <>
                  {" "}
                  <Button variant="link" onClick={() => openProfilesDialog(marks.launchProfile[active.id]!)}>
                    {text("session.editProfile")}
                  </Button>
                </>
              )}
            </Alert>
          )}
          {onSession && !isStopped(marks, active.id) && (mark === "working" || mark === "waiting") && (
            <div className="session-turn" role="status">
              {mark === "working" ? text("thread.agentWorking") : text("thread.waitingForYou")}
            </div>
          )}
          {onSession && <SessionBar thread={active} mark={mark} onMenu={onMenu} />}
          {tab === TASKS_TAB && <ThreadTaskRegister threadId={active.id} />}
          {tab === REQUESTS_TAB && <RequestsView threadId={active.id} />}
          {tab === CONVERSATIONS_TAB && <ConversationsView threadId={active.id} />}
        </>
      )}
      <TerminalDeck threadIds={threads.map((t) => t.id)} shown={onSession ? activeId : null} />
      {active && onSession && !marks.launching[active.id] && !isStopped(marks, active.id) && (
        <Composer
          key={active.id}
          thread={active}
          profile={profiles.find((p) => p.id === (marks.running[active.id] ?? active.agentProfileId))}
        />
      )}
    </section>
  );
}
