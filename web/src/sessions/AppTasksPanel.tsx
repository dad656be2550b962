// The application tasks panel: the focused project's tasks (they belong to no thread), with search,
// export, import and purge, and the tasks of no registered project, which can be attributed to it.
import { useEffect, useState, type KeyboardEvent } from "react";
import { Alert, Button, Confirm, Empty, IconButton, Input, PanelHeader } from "../components";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFile } from "../ipc/pickers";
import { projectById, projectsState } from "../projects/store";
import { useStore } from "../state";
import { onDevelopmentDeleteFinished } from "../threads/api";
import { windowState } from "../windows/context";
import { TASK_SETS } from "../developments/form";
import { launchSetsState, openDevelopmentDialog, type SetsState } from "../developments/store";
import {
  onTasksChanged,
  taskAdd,
  taskDone,
  taskDrop,
  taskEdit,
  taskPriority,
  tasksAdopt,
  tasksExport,
  tasksImport,
  tasksLoad,
  tasksPurge,
  taskState,
  type TaskRecord,
  type TaskView,
} from "../tasks/api";
import { appTasksShown, groupAppTasks, projectFileName, searchTasks } from "../tasks/appTasks";
import { TaskEditor, type TaskDraft } from "../tasks/TaskEditor";
import { DiscardTaskConfirm, TaskRowView } from "./TaskRegister";
import { classText, classTone, identifierClass, type ClassModel } from "../runs/chain";
import { useIdentifierChainBlock } from "../runs/identifierChain";
import { useLoad, useRead } from "../floor/useLoad";
import { governanceModel } from "../governance/api";
import { identifierMode } from "../runs/IdentifierMode";
import { PendingPublishBadge, PublishTaskAction } from "../initiatives/PublishTask";
import { ResidentPanel } from "../initiatives/ResidentPanel";
import "../tasks/tasks.css";

// Why Do cannot start for a pending task, or null when it can.
function doBlocked(task: TaskView, projectId: string | null, sets: SetsState): string | null {
  if (!projectId) return text("task.needsProject");
  if (sets.projectId === projectId && sets.error) return sets.error;
  if (sets.projectId !== projectId || !sets.sets) return text("wrap.rolesLoading");
  if (!sets.sets.governanceRoot) return text("launch.noRoot");
  if (!sets.sets.sets.some((s) => (TASK_SETS as readonly string[]).includes(s.id)))
    return text("task.needsRealizeSets");
  if (task.developing) return text("task.alreadyDeveloping", { development: task.developing });
  return null;
}

// Arrow Up and Down move the focus between a task's identifiers, wrapping.
function moveAmongIdentifiers(e: KeyboardEvent<HTMLUListElement>) {
  if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
  const options = [...e.currentTarget.querySelectorAll<HTMLElement>('[role="option"]')];
  if (options.length === 0) return;
  e.preventDefault();
  const at = options.findIndex((o) => o.contains(document.activeElement));
  const step = e.key === "ArrowDown" ? 1 : options.length - 1;
  options[at < 0 ? 0 : (at + step) % options.length].focus();
}

function AppTaskRow({
  task,
  projectId,
  focusedRoot,
  model,
  sets,
  onChange,
  onEdit,
  onDiscard,
  onReload,
  onFailure,
}: {
  task: TaskView;
  projectId: string | null;
  focusedRoot: string | null;
  model: ClassModel | null | undefined;
  sets: SetsState;
  onChange: (call: () => Promise<TaskRecord[]>) => void;
  onEdit: () => void;
  onDiscard: () => void;
  onReload: () => void;
  onFailure: (message: string | null) => void;
}) {
  const identifiers = task.identifiers ?? [];
  const blocked = doBlocked(task, projectId, sets);
  const chainBlock = useIdentifierChainBlock();
  return (
    <TaskRowView
      task={task}
      marks={task.residentId && <PendingPublishBadge />}
      action={
        <>
          {task.state === "pending" && (
            <IconButton
              icon="run"
              size="sm"
              label={
                blocked
                  ? text("task.doBlocked", { task: task.text, reason: blocked })
                  : text("task.doOf", { task: task.text })
              }
              data-tooltip={text("task.doHint")}
              disabled={blocked !== null}
              onClick={() => projectId && openDevelopmentDialog({ kind: "doTask", projectId, task })}
            />
          )}
          <PublishTaskAction task={task} onDone={onReload} onFailure={onFailure} />
        </>
      }
      onDone={(done) => onChange(() => taskDone(task.id, done))}
      onState={(state) => onChange(() => taskState(task.id, state))}
      onEdit={onEdit}
      onDiscard={onDiscard}
    >
      {identifiers.length > 0 && (
        <ul
          className="task-identifiers identifiers"
          role="listbox"
          aria-label={text("task.identifiersOf", { task: task.text })}
          onKeyDown={moveAmongIdentifiers}
        >
          {identifiers.map((id) => {
            const why = chainBlock(task.id, id, task.realized === true);
            const cls = identifierClass(id, task.project ?? null, focusedRoot, model);
            const what = text("identifierClass.of", { identifier: id, class: classText(cls) });
            return (
              <li
                key={id}
                role="option"
                aria-selected={false}
                aria-label={what}
                title={what}
                tabIndex={-1}
                data-class={classTone(cls)}
              >
                <code>{id}</code>
                <IconButton
                  icon="run"
                  size="sm"
                  label={
                    why === null
                      ? text("task.runIdentifierOf", { identifier: id })
                      : text("task.runIdentifierBlocked", { identifier: id, reason: why })
                  }
                  data-tooltip={text("identifierRun.hint")}
                  disabled={why !== null}
                  onClick={() => identifierMode.set({ taskId: task.id, identifier: id, identifiers })}
                />
              </li>
            );
          })}
        </ul>
      )}
    </TaskRowView>
  );
}

export function AppTasksPanel() {
  const shown = useStore(appTasksShown);
  const win = useStore(windowState);
  const projects = useStore(projectsState);
  const sets = useStore(launchSetsState);
  const focusedId = win.context.projectId ?? null;
  const focused = projectById(win.context.projectId ?? null)?.root ?? null;
  const registered = [...projects.listed.map((p) => p.root), ...projects.recent.map((p) => p.root)].filter(
    (r): r is string => !!r,
  );
  const [tasks, setTasks] = useState<TaskView[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A failed publish, kept over the reload of the list that follows it.
  const [publishFailure, setPublishFailure] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<TaskRecord | "new" | null>(null);
  const [discarding, setDiscarding] = useState<TaskRecord | null>(null);
  const [confirming, setConfirming] = useState<"purge" | "adopt" | null>(null);
  // The focused project's model, which classes each task identifier.
  const model = useLoad(() => (focused ? governanceModel(focused) : Promise.resolve(null)), [focused]);

  const reload = useRead(
    () => (shown ? tasksLoad() : null),
    (list) => {
      setTasks(Array.isArray(list) ? list : []);
      setLoaded(true);
      setError(null);
    },
    (e) => {
      setLoaded(true);
      setError(errorText(e));
    },
    [shown],
  );
  useEffect(() => {
    if (!shown) return;
    const stops = [onTasksChanged(reload), onDevelopmentDeleteFinished((f) => f.ok && reload())];
    return () => stops.forEach((stop) => stop());
  }, [shown, reload]);

  if (!shown) return null;

  const change = async (call: () => Promise<TaskRecord[]>): Promise<string | null> => {
    try {
      setTasks(await call());
      setError(null);
      return null;
    } catch (e) {
      const message = errorText(e);
      setError(message);
      return message;
    }
  };

  const saveDraft = async (draft: TaskDraft): Promise<string | null> => {
    if (editing === "new") {
      if (!focused) return text("task.addNeedsProject");
      return change(() =>
        taskAdd(draft.text, {
          description: draft.description || undefined,
          project: focused,
          priority: draft.priority,
        }),
      );
    }
    if (!editing) return null;
    const failed = await change(() => taskEdit(editing.id, draft.text, draft.description));
    if (failed !== null) return failed;
    if ((draft.priority ?? null) !== (editing.priority ?? null)) {
      const priorityFailed = await change(() => taskPriority(editing.id, draft.priority));
      if (priorityFailed !== null) return text("task.priorityNotSaved", { message: priorityFailed });
    }
    return null;
  };

  const groups = groupAppTasks(tasks, focused, registered);
  const mine = searchTasks(groups.mine, query);
  const noProject = searchTasks(groups.noProject, query);
  const doneCount = groups.mine.filter((t) => t.done).length;
  const focusedName = focused ? (projectById(win.context.projectId ?? null)?.name ?? focused) : "";

  const exportTasks = async () => {
    if (!focused) return;
    try {
      const done = await tasksExport(focused, projectFileName(focused));
      if (done) showMessage(text("task.exported", { count: done.count, path: done.path }));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const importTasks = async () => {
    if (!focused) return;
    try {
      const file = await pickFile(text("task.importPickerTitle"), ["json"]);
      if (!file) return;
      const result = await tasksImport(focused, file.content);
      setTasks(result.tasks);
      showMessage(
        result.skipped > 0
          ? text("task.importedSkipped", { added: result.added, skipped: result.skipped })
          : text("task.imported", { added: result.added }),
      );
    } catch (e) {
      setError(errorText(e));
    }
  };
  const purge = async () => {
    if (!focused) return;
    try {
      const result = await tasksPurge(focused);
      setTasks(result.tasks);
      showMessage(text("task.purged", { count: result.purged }));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const rows = (list: TaskView[]) => (
    <ul className="task-list">
      {list.map((t) => (
        <AppTaskRow
          key={t.id}
          task={t}
          projectId={focused ? focusedId : null}
          focusedRoot={focused}
          model={model.data}
          sets={sets}
          onChange={(call) => void change(call)}
          onEdit={() => setEditing(t)}
          onDiscard={() => setDiscarding(t)}
          onReload={reload}
          onFailure={setPublishFailure}
        />
      ))}
    </ul>
  );

  return (
    <aside className="app-tasks" aria-label={text("appTasks.region")}>
      <PanelHeader
        title={text("appTasks.title")}
        actions={
          <>
            <IconButton
              icon="file"
              size="sm"
              label={text("task.exportTasks")}
              data-tooltip={focused ? text("task.exportTasks") : text("task.exchangeNeedsProject")}
              disabled={!focused}
              onClick={() => void exportTasks()}
            />
            <IconButton
              icon="folder"
              size="sm"
              label={text("task.importTasks")}
              data-tooltip={focused ? text("task.importTasks") : text("task.exchangeNeedsProject")}
              disabled={!focused}
              onClick={() => void importTasks()}
            />
            <IconButton
              icon="collapse-all"
              size="sm"
              label={text("task.purge")}
              data-tooltip={
                !focused
                  ? text("task.exchangeNeedsProject")
                  : doneCount === 0
                    ? text("task.purgeNoDone")
                    : text("task.purge")
              }
              disabled={!focused || doneCount === 0}
              onClick={() => setConfirming("purge")}
            />
            <IconButton
              icon="close"
              size="sm"
              label={text("task.closePanel")}
              onClick={() => appTasksShown.set(false)}
            />
          </>
        }
      />
      <div className="app-tasks-search" role="search">
        <Input
          type="search"
          aria-label={text("task.searchLabel")}
          placeholder={text("task.searchPlaceholder")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {query !== "" && (
          <IconButton icon="close" size="sm" label={text("task.clearSearch")} onClick={() => setQuery("")} />
        )}
      </div>
      <div className="task-register">
        <div className="task-register-head">
          <Button
            variant="primary"
            size="sm"
            icon="plus"
            disabled={!focused}
            data-tooltip={focused ? text("task.addHintApp") : text("task.addNeedsProject")}
            onClick={() => setEditing("new")}
          >
            {text("task.add")}
          </Button>
          {focused && <span className="task-hint">{text("task.addInto", { project: focusedName })}</span>}
        </div>
        {error && (
          <Alert tone="error" selectable>
            {error}
          </Alert>
        )}
        {publishFailure && (
          <Alert tone="error" selectable>
            {publishFailure}
          </Alert>
        )}
        {!loaded ? (
          <Empty>{text("task.reading")}</Empty>
        ) : mine.length === 0 ? (
          <Empty>{text("task.emptyApp")}</Empty>
        ) : (
          rows(mine)
        )}
        {noProject.length > 0 && (
          <section className="app-tasks-orphans" aria-label={text("task.noProjectGroup")}>
            <h4 className="tk-h3">{text("task.noProjectGroup")}</h4>
            {focused && (
              <Button size="sm" onClick={() => setConfirming("adopt")}>
                {text("task.adopt", { project: focusedName })}
              </Button>
            )}
            {rows(noProject)}
          </section>
        )}
      </div>
      <ResidentPanel focusedRoot={focused} onTasks={setTasks} />
      {editing !== null && (
        <TaskEditor
          task={editing === "new" ? null : editing}
          project={focused ?? undefined}
          onSave={saveDraft}
          onClose={() => setEditing(null)}
        />
      )}
      {discarding && (
        <DiscardTaskConfirm
          task={discarding}
          onClose={() => setDiscarding(null)}
          onDiscard={(id) => void change(() => taskDrop(id))}
        />
      )}
      {confirming === "purge" && focused && (
        <Confirm
          title={text("task.purgeTitle")}
          message={
            doneCount === 1
              ? text("task.purgeConfirmOne", { project: focusedName })
              : text("task.purgeConfirmMany", { count: doneCount, project: focusedName })
          }
          confirmLabel={text("task.purgeConfirmAction")}
          destructive
          onCancel={() => setConfirming(null)}
          onConfirm={() => {
            setConfirming(null);
            void purge();
          }}
        />
      )}
      {confirming === "adopt" && focused && (
        <Confirm
          title={text("task.adoptTitle")}
          message={
            groups.noProject.length === 1
              ? text("task.adoptConfirmOne", { project: focusedName })
              : text("task.adoptConfirmMany", { count: groups.noProject.length, project: focusedName })
          }
          confirmLabel={text("task.adoptConfirmAction")}
          onCancel={() => setConfirming(null)}
          onConfirm={() => {
            setConfirming(null);
            void change(() => tasksAdopt(focused));
          }}
        />
      )}
    </aside>
  );
}
