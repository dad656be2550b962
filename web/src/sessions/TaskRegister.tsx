// A thread's task register, in the thread's tasks tab: add, tick, set state, edit, discard, and send a
// task to the thread's session as an order. Agents write the register too, so it follows its event.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Alert, Badge, Button, Checkbox, Confirm, Empty, IconButton, Select, Switch } from "../components";
import { newestRead } from "../floor/newestRead";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { sendTaskOrder } from "./delivery";
import { useDeliveryState } from "./deliveryState";
import { promptBlocked, sessionMarks } from "./marks";
import { Store, useStore } from "../state";
import { setActiveThread } from "../threads/store";
import {
  deliveryListen,
  onThreadTasksChanged,
  threadTaskAdd,
  threadTaskDone,
  threadTaskDrop,
  threadTaskEdit,
  threadTaskPriority,
  threadTasksLoad,
  threadTaskState,
  type TaskRecord,
  type TaskState,
} from "../tasks/api";
import { TaskEditor, type TaskDraft } from "../tasks/TaskEditor";
import "../tasks/tasks.css";

interface RegisterState {
  threadId: string | null;
  tasks: TaskRecord[];
  loaded: boolean;
  error: string | null;
}

// The active thread's register: the tab's count and the tab itself read it.
const registerState = new Store<RegisterState>({ threadId: null, tasks: [], loaded: false, error: null });
const registerRead = newestRead();

function loadRegister(threadId: string | null): void {
  const stands = registerRead();
  if (registerState.get().threadId !== threadId) registerState.set({ threadId, tasks: [], loaded: false, error: null });
  if (!threadId) return;
  threadTasksLoad(threadId).then(
    (tasks) => {
      if (stands())
        registerState.set({ threadId, tasks: Array.isArray(tasks) ? tasks : [], loaded: true, error: null });
    },
    (e) => {
      if (stands()) registerState.update((s) => ({ ...s, loaded: true, error: errorText(e) }));
    },
  );
}

// A change answers the whole list; an answer overtaken by a newer load is dropped.
async function change(threadId: string, call: () => Promise<TaskRecord[]>): Promise<string | null> {
  const stands = registerRead();
  try {
    const tasks = await call();
    if (stands() && registerState.get().threadId === threadId)
      registerState.set({ threadId, tasks, loaded: true, error: null });
    return null;
  } catch (e) {
    const message = errorText(e);
    if (registerState.get().threadId === threadId) registerState.update((s) => ({ ...s, error: message }));
    return message;
  }
}

export function useRegister(threadId: string | null): RegisterState {
  useEffect(() => {
    loadRegister(threadId);
    if (!threadId) return;
    return onThreadTasksChanged((id) => {
      if (id === threadId) loadRegister(threadId);
    });
  }, [threadId]);
  return useStore(registerState);
}

export const notDone = (tasks: readonly TaskRecord[]) => tasks.filter((t) => !t.done).length;

const STATES: TaskState[] = ["pending", "planned", "implementing", "done"];

// YYYY-MM-DD HH:MM in local 24-hour time; an unparsable value as it is.
function taskTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** @testOnly */
export function discardName(title: string): string {
  const points = [...title];
  return points.length > 60 ? `${points.slice(0, 60).join("")}…` : title;
}

function DeliverySection({ threadId }: { threadId: string }) {
  const { state, blocked, put } = useDeliveryState();
  const [failure, setFailure] = useState<string | null>(null);
  const mine = state?.threads.find((t) => t.threadId === threadId);
  const listening = !!mine?.listening;
  const count = mine?.consecutive ?? 0;
  return (
    <section className="task-delivery" aria-label={text("delivery.thread.region")}>
      <Switch
        checked={listening}
        disabled={blocked !== null || state === null}
        label={text("delivery.thread.toggle")}
        showLabel
        onChange={(on) =>
          deliveryListen(threadId, on).then(
            (s) => {
              put(s);
              setFailure(null);
            },
            (e) => setFailure(errorText(e)),
          )
        }
      />
      {blocked && <Alert tone="warning">{text("delivery.unreadable", { reason: blocked })}</Alert>}
      {listening && state && !state.enabled && <p className="task-hint">{text("delivery.thread.globalOff")}</p>}
      {listening && (
        <p className="task-hint">
          {count === 0
            ? text("delivery.count.none")
            : count === 1
              ? text("delivery.count.one")
              : text("delivery.count.many", { count })}
        </p>
      )}
      {mine?.halted && <Alert tone="warning">{text("delivery.halted")}</Alert>}
      {failure && <Alert tone="error">{failure}</Alert>}
    </section>
  );
}

// One task's row: its done box, priority, the caller's marks, authorship, time and state, then the
// caller's run action, edit and discard; `children` go below.
export function TaskRowView({
  task,
  marks,
  action,
  onDone,
  onState,
  onEdit,
  onDiscard,
  children,
}: {
  task: TaskRecord;
  marks?: ReactNode;
  action: ReactNode;
  onDone: (done: boolean) => void;
  onState: (state: TaskState) => void;
  onEdit: () => void;
  onDiscard: () => void;
  children?: ReactNode;
}) {
  // Every row says its priority; a task without one reads "None".
  const level = task.priority || "none";
  const priority = ["none", "low", "medium", "high"].includes(level) ? text(`task.priority.${level}`) : level;
  const states = STATES.includes(task.state) ? STATES : [...STATES, task.state];
  return (
    <li className={task.done ? "task-row is-done" : "task-row"} data-task-id={task.id}>
      <Checkbox label={task.text} checked={task.done} onChange={(e) => onDone(e.target.checked)} />
      <span className="task-row-meta">
        <Badge data-tooltip={text("task.priorityOf", { task: task.text })}>{text("task.priority", { priority })}</Badge>
        {marks}
        <Badge data-tooltip={text("task.writtenBy", { by: task.by })}>
          {text(task.by === "user" ? "task.authorship.mine" : "task.authorship.outside")}
        </Badge>
        {task.at ? (
          <span className="task-time" data-tooltip={task.at}>
            {taskTime(task.at)}
          </span>
        ) : (
          <span className="task-time" data-tooltip={text("task.whenMissingTitle")}>
            {text("task.whenMissing")}
          </span>
        )}
        <Select
          className="task-state"
          aria-label={text("task.stateOf", { task: task.text })}
          data-tooltip={text("task.stateTitle", { state: task.state })}
          value={task.state}
          onChange={(e) => onState(e.target.value as TaskState)}
        >
          {states.map((s) => (
            <option key={s} value={s}>
              {STATES.includes(s) ? text(`task.state.${s}`) : s}
            </option>
          ))}
        </Select>
        {action}
        <IconButton
          icon="edit"
          size="sm"
          label={text("task.editOf", { task: task.text })}
          data-tooltip={text("task.edit")}
          onClick={onEdit}
        />
        <IconButton icon="close" size="sm" label={text("task.discardOf", { task: task.text })} onClick={onDiscard} />
      </span>
      {children}
    </li>
  );
}

// Asks before a task is discarded; closes before the discard runs.
export function DiscardTaskConfirm({
  task,
  onClose,
  onDiscard,
}: {
  task: TaskRecord;
  onClose: () => void;
  onDiscard: (id: number) => void;
}) {
  return (
    <Confirm
      title={text("task.discardTitle")}
      message={text("task.discardConfirm", { task: discardName(task.text) })}
      confirmLabel={text("task.discard")}
      destructive
      onCancel={onClose}
      onConfirm={() => {
        onClose();
        onDiscard(task.id);
      }}
    />
  );
}

function TaskRow({
  task,
  threadId,
  sendBlocked,
  onEdit,
  onDiscard,
}: {
  task: TaskRecord;
  threadId: string;
  sendBlocked: string | null;
  onEdit: () => void;
  onDiscard: () => void;
}) {
  const [sending, setSending] = useState(false);
  const send = async () => {
    setSending(true);
    try {
      await sendTaskOrder(threadId, task.text, task.description ?? "");
      setActiveThread(threadId);
      openSessionTab(threadId);
    } catch (e) {
      showMessage(errorText(e));
    } finally {
      setSending(false);
    }
  };
  const sendLabel = sendBlocked
    ? text("task.sendBlocked", { task: task.text, reason: sendBlocked })
    : text("task.sendOf", { task: task.text });
  return (
    <TaskRowView
      task={task}
      action={
        <IconButton
          icon="run"
          size="sm"
          label={sendLabel}
          data-tooltip={sendBlocked ?? text("task.sendHint")}
          disabled={!!sendBlocked || sending}
          onClick={() => void send()}
        />
      }
      onDone={(done) => void change(threadId, () => threadTaskDone(threadId, task.id, done))}
      onState={(state) => void change(threadId, () => threadTaskState(threadId, task.id, state))}
      onEdit={onEdit}
      onDiscard={onDiscard}
    />
  );
}

// The stage asks to show the session tab after a task order; it sets this.
let openSessionTab: (threadId: string) => void = () => {};
export function onTaskOrderSent(handler: (threadId: string) => void): void {
  openSessionTab = handler;
}

export function ThreadTaskRegister({ threadId }: { threadId: string }) {
  const register = useRegister(threadId);
  const marks = useStore(sessionMarks);
  const [editing, setEditing] = useState<TaskRecord | "new" | null>(null);
  const [discarding, setDiscarding] = useState<TaskRecord | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);
  const sendBlocked = promptBlocked(threadId, marks);

  const saveDraft = async (draft: TaskDraft): Promise<string | null> => {
    if (editing === "new")
      return change(threadId, () =>
        threadTaskAdd(threadId, draft.text, { description: draft.description || undefined, priority: draft.priority }),
      );
    if (!editing) return null;
    const failed = await change(threadId, () => threadTaskEdit(threadId, editing.id, draft.text, draft.description));
    if (failed !== null) return failed;
    if ((draft.priority ?? null) !== (editing.priority ?? null)) {
      const priorityFailed = await change(threadId, () => threadTaskPriority(threadId, editing.id, draft.priority));
      if (priorityFailed !== null) return text("task.priorityNotSaved", { message: priorityFailed });
    }
    return null;
  };

  const tasks = register.threadId === threadId ? register.tasks : [];
  return (
    <div className="task-register">
      <div className="task-register-head">
        <Button
          variant="primary"
          size="sm"
          icon="plus"
          data-tooltip={text("task.addHintThread")}
          onClick={() => setEditing("new")}
        >
          {text("task.add")}
        </Button>
      </div>
      <DeliverySection threadId={threadId} />
      {register.error && (
        <Alert tone="error" selectable>
          {register.error}
        </Alert>
      )}
      {!register.loaded && register.threadId === threadId ? (
        <Empty>{text("task.reading")}</Empty>
      ) : tasks.length === 0 ? (
        <Empty>{text("task.emptyThread")}</Empty>
      ) : (
        <ul className="task-list" aria-label={text("tab.tasks", { name: "" }).trim()}>
          {tasks.map((t) => (
            <TaskRow
              key={t.id}
              task={t}
              threadId={threadId}
              sendBlocked={sendBlocked}
              onEdit={() => setEditing(t)}
              onDiscard={() => setDiscarding(t)}
            />
          ))}
        </ul>
      )}
      {editing !== null && (
        <TaskEditor task={editing === "new" ? null : editing} onSave={saveDraft} onClose={() => setEditing(null)} />
      )}
      {discarding && (
        <DiscardTaskConfirm
          task={discarding}
          onClose={() => setDiscarding(null)}
          onDiscard={(id) => void change(threadId, () => threadTaskDrop(threadId, id))}
        />
      )}
    </div>
  );
}
