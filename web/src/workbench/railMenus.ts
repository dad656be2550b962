// The rail's menus: a thread's (from its row or the keyboard) and a development's (from its title).
import type { MenuEntry } from "../components";
import { offerToSaveThread } from "../editor/area";
import { showMessage } from "../floor/notifications";
import { railMenuEntries } from "../floor/railMarks";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectMoveThread, type ProjectInfo } from "../projects/api";
import { projectsState, reloadProjects } from "../projects/store";
import { promptBlocked } from "../sessions/marks";
import { promptSending } from "../sessions/PromptDelivery";
import { refreshFromMenu } from "../governance/GovernanceDialogs";
import { governanceRootOf, openGovernanceDialog, refreshing } from "../governance/store";
import { threadCopyName } from "../threads/api";
import { openThreadDialog, railEdit } from "../threads/dialogs";
import type { ThreadRecord } from "../threads/rail";
import { originTasks } from "../tasks/origin";
import { openDevelopmentDialog } from "../developments/store";
import type { Development } from "../developments/api";
import { consoleDir, consoleDirs, openConsole } from "./consoleDirs";

// The rail's Delete first offers to save the thread's unsaved editor files, and stops on Cancel.
export function deleteAfterSaving(id: string): void {
  void offerToSaveThread(id).then((go) => go && openThreadDialog({ kind: "delete", id }));
}

// Disabled, with the reason in its label, while the thread's prompt is blocked.
function sendPromptEntry(thread: ThreadRecord, deleting: boolean): MenuEntry {
  const blocked = promptBlocked(thread.id);
  return blocked
    ? { label: text("thread.sendPromptBlocked", { name: thread.name, reason: blocked }), disabled: true }
    : {
        label: text("thread.sendPrompt"),
        ariaLabel: text("thread.sendPromptOf", { name: thread.name }),
        disabled: deleting || promptSending.get().has(thread.id),
        action: () => openThreadDialog({ kind: "sendPrompt", id: thread.id }),
      };
}

function consoleEntry(thread: ThreadRecord, deleting: boolean): MenuEntry[] {
  const known = consoleDirs.get()[thread.id];
  if (known === undefined) void consoleDir(thread.id);
  // Chosen before the answer, it waits for it.
  if (known === "") return [];
  return [
    {
      label: text("thread.console"),
      ariaLabel: text("thread.consoleOf", { name: thread.name }),
      disabled: deleting,
      action: () => void consoleDir(thread.id).then((dir) => dir && openConsole(dir)),
    },
  ];
}

function governanceRefreshEntry(thread: ThreadRecord, deleting: boolean): MenuEntry {
  const inFlight = refreshing.get().has(thread.id);
  const reason = inFlight ? text("pendingDevelopment.whyRefreshing") : null;
  return {
    label: reason ? text("rail.governanceRefreshBlocked", { reason }) : text("thread.governanceRefresh"),
    ariaLabel: reason
      ? text("thread.governanceRefreshBlocked", { name: thread.name, reason })
      : text("thread.governanceRefreshOf", { name: thread.name }),
    disabled: deleting || inFlight,
    action: () => refreshFromMenu(thread.id, thread.name),
  };
}

// Where Move to Project… can take a thread: the open projects other than its own, and "No project"
// when it has one. The window's project is no measure: a duplicate shown in its source's window sits
// in no project and must be able to go into that one.
/** @testOnly */
export function moveTargets(
  listed: readonly ProjectInfo[],
  owner: ProjectInfo | null,
): { id: string | null; name: string }[] {
  const others = listed
    .filter((p) => p.open && p.id !== owner?.id)
    .map((p) => ({ id: p.id as string | null, name: p.name }));
  return owner ? [...others, { id: null, name: text("thread.noProject") }] : others;
}

export function threadMenu(thread: ThreadRecord, deleting: boolean): MenuEntry[] {
  const listed = projectsState.get().listed;
  const owner = listed.find((p) => p.threadIds?.includes(thread.id)) ?? null;
  const otherProjects = moveTargets(listed, owner);
  const development = thread.developmentId
    ? ((listed.flatMap((p) => p.developments ?? []).find((d) => d.id === thread.developmentId) as
        Development | undefined) ?? null)
    : null;
  const pending = (kind: "pendingDevelopment" | "pendingGovernance" | "pendingTasks"): MenuEntry => ({
    label: text(`thread.${kind}`),
    ariaLabel: text(`thread.${kind}Of`, { name: thread.name }),
    disabled: deleting,
    action: () => openThreadDialog({ kind, id: thread.id }),
  });
  const levelRoot = governanceRootOf(thread);
  return [
    sendPromptEntry(thread, deleting),
    ...railMenuEntries(thread, deleting),
    { separator: true },
    {
      label: text("thread.statement"),
      ariaLabel: text("thread.statementOf", { name: thread.name }),
      disabled: deleting,
      action: () => openThreadDialog({ kind: "statement", id: thread.id }),
    },
    ...(originTasks.get()[thread.id] !== undefined
      ? [
          {
            label: text("thread.originTask"),
            ariaLabel: text("thread.originTaskOf", { name: thread.name }),
            disabled: deleting,
            action: () => openThreadDialog({ kind: "originTask", id: thread.id, taskId: originTasks.get()[thread.id] }),
          },
        ]
      : []),
    // For every thread: the engine answers why a thread of no development has nothing to list.
    pending("pendingDevelopment"),
    ...consoleEntry(thread, deleting),
    pending("pendingGovernance"),
    pending("pendingTasks"),
    ...(development
      ? [
          {
            label: text("development.pieces.short"),
            ariaLabel: text("development.pieces.of", { name: development.name }),
            disabled: deleting,
            action: () => openDevelopmentDialog({ kind: "pieces", development }),
          },
        ]
      : []),
    ...(thread.developmentId ? [governanceRefreshEntry(thread, deleting)] : []),
    ...(otherProjects.length > 0
      ? [
          {
            label: text("thread.moveToProject"),
            disabled: deleting,
            submenu: true,
            items: otherProjects.map((p) => ({
              label: p.name,
              action: () =>
                void projectMoveThread(thread.id, p.id).then(reloadProjects, (e: unknown) => showMessage(errorText(e))),
            })),
          },
        ]
      : []),
    { separator: true },
    { label: text("thread.rename"), action: () => railEdit.set({ kind: "rename", id: thread.id, value: thread.name }) },
    {
      label: text("thread.changeLevel"),
      disabled: levelRoot === null,
      reason: levelRoot === null ? text("thread.noRootsMounted") : undefined,
      action: () => levelRoot && openGovernanceDialog({ kind: "specDepth", dir: levelRoot, threadName: thread.name }),
    },
    {
      label: text("thread.duplicate"),
      action: () =>
        void threadCopyName(thread.id).then(
          (name) => railEdit.set({ kind: "duplicate", id: thread.id, value: name }),
          (e: unknown) => showMessage(errorText(e)),
        ),
    },
    ...(owner && !thread.developmentId
      ? [
          {
            label: text("thread.wrap"),
            disabled: deleting,
            action: () => openDevelopmentDialog({ kind: "wrap", projectId: owner.id, thread }),
          },
        ]
      : []),
    { separator: true },
    {
      label: text("thread.delete"),
      danger: true,
      disabled: deleting,
      action: () => deleteAfterSaving(thread.id),
    },
  ];
}

// A development's own actions, from its title in the rail.
export function developmentMenu(projectId: string, development: Development, busy: boolean): MenuEntry[] {
  const name = development.name || development.id;
  return [
    {
      label: text("development.pieces.short"),
      ariaLabel: text("development.pieces.of", { name }),
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "pieces", development }),
    },
    {
      label: text("development.proposeOf", { name }),
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "propose", projectId, development }),
    },
    { separator: true },
    {
      label: text("development.deleteOf", { name }),
      danger: true,
      disabled: busy,
      action: () => openDevelopmentDialog({ kind: "retire", projectId, development }),
    },
  ];
}
