// The coordination server's initiatives below the general task list: the list (the cache's, marked
// with when it was read, when the server cannot be read), the focused project's first; each one
// copied into the local list, edited in the task editor under the edition that was read, moved to
// another state or archived. Actions on one initiative run one at a time.
import { memo, useEffect, useRef, useState } from "react";
import { Alert, Badge, Button, Confirm, Empty, IconButton, Select } from "../components";
import { text, useCurrentLanguage } from "../i18n";
import { onPreferencesSaved } from "../settings/api";
import { Store, useStore } from "../state";
import type { TaskPriority, TaskRecord, TaskState } from "../tasks/api";
import { TaskEditor, type TaskDraft } from "../tasks/TaskEditor";
import {
  initiativeArchive,
  initiativeCopy,
  initiativeGet,
  initiativesList,
  initiativeUpdate,
  type Resident,
} from "./api";
import { failureText, refusalOf, refusalText } from "./refusals";
import { orderResidents } from "./residents";
import { dropResident, readPublishReady, replaceResident, residentList } from "./store";
import { ROW_PX, WindowedRows } from "./WindowedRows";
import "./initiatives.css";

const STATES: TaskState[] = ["pending", "planned", "implementing", "done"];
const PRIORITIES: readonly string[] = ["low", "medium", "high"];

const folderName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;
const localTime = (stamp: string | null) => {
  const at = stamp ? new Date(stamp) : null;
  return at && !Number.isNaN(at.getTime()) ? at.toLocaleString() : (stamp ?? "");
};

// The initiative as the task editor edits a task.
function asTask(r: Resident): TaskRecord {
  return {
    id: 0,
    text: r.title,
    description: r.description ?? "",
    done: false,
    state: r.state as TaskState,
    by: "user",
    at: r.updatedAt,
    ...(r.priority && PRIORITIES.includes(r.priority) ? { priority: r.priority as TaskPriority } : {}),
  };
}

let reads = 0;
const reading = new Store<boolean>(false);
const listFailure = new Store<string | null>(null);

function readList(): void {
  const mine = ++reads;
  reading.set(true);
  initiativesList().then(
    (list) => {
      if (mine !== reads) return;
      residentList.set(list);
      listFailure.set(null);
      reading.set(false);
    },
    (e: unknown) => {
      if (mine !== reads) return;
      listFailure.set(failureText(e));
      reading.set(false);
    },
  );
}

// A notice that ends a row action without being a failure of the call.
class Notice extends Error {}

interface Editing {
  resident: Resident;
  stale: boolean;
  // Grows when the editor reopens on a newer version, so it starts from that version's fields.
  round: number;
}

const sameRow = (a: RowProps, b: RowProps) =>
  a.busy === b.busy &&
  a.top === b.top &&
  a.position === b.position &&
  a.total === b.total &&
  (a.resident === b.resident ||
    (["id", "edition", "title", "state", "priority", "project", "localProject"] as const).every(
      (k) => a.resident[k] === b.resident[k],
    ));

interface RowProps {
  resident: Resident;
  // Where the windowed list places it.
  top: number;
  position: number;
  total: number;
  busy: boolean;
  onAction: (run: () => Promise<void>) => void;
  onCopy: () => void;
  onEdit: () => void;
  onArchive: () => void;
}

// Drawn again only when its initiative or its busy mark changes: a list read again mostly holds the
// same initiatives. Its callbacks reach only what does not change between renders.
const ResidentRow = memo(function ResidentRow({
  resident,
  top,
  position,
  total,
  busy,
  onAction,
  onCopy,
  onEdit,
  onArchive,
}: RowProps) {
  const states: string[] = (STATES as string[]).includes(resident.state) ? STATES : [...STATES, resident.state];
  const priority = resident.priority
    ? PRIORITIES.includes(resident.priority)
      ? text(`task.priority.${resident.priority}`)
      : resident.priority
    : null;
  const where = resident.localProject ? folderName(resident.localProject) : resident.project;
  const changeState = (state: string) =>
    onAction(async () => {
      const current = await initiativeGet(resident.id);
      if (current.edition !== resident.edition) {
        replaceResident(current);
        throw new Notice(text("resident.staleEdition"));
      }
      replaceResident(
        await initiativeUpdate({
          id: resident.id,
          edition: resident.edition,
          title: current.title,
          description: current.description ?? "",
          state: state as TaskState,
          priority: (current.priority as TaskPriority | null) ?? null,
          project: current.project,
        }),
      );
    });
  return (
    <li
      className="resident-row"
      style={{ top, height: ROW_PX }}
      aria-label={resident.title}
      aria-posinset={position}
      aria-setsize={total}
      aria-busy={busy || undefined}
    >
      <Badge tone="info">{text("resident.origin")}</Badge>
      <span className="resident-row-title">{resident.title}</span>
      {priority && <Badge>{text("task.priority", { priority })}</Badge>}
      {where && <span className="resident-row-where">{where}</span>}
      <span className="resident-row-actions">
        <Select
          aria-label={text("task.stateOf", { task: resident.title })}
          value={resident.state}
          disabled={busy}
          onChange={(e) => changeState(e.target.value)}
        >
          {states.map((s) => (
            <option key={s} value={s}>
              {(STATES as string[]).includes(s) ? text(`task.state.${s}`) : s}
            </option>
          ))}
        </Select>
        <Button size="sm" disabled={busy} onClick={onCopy}>
          {text("resident.copy")}
        </Button>
        <Button size="sm" disabled={busy} onClick={onEdit}>
          {text("resident.edit")}
        </Button>
        <Button size="sm" variant="destructive" disabled={busy} onClick={onArchive}>
          {text("resident.archive")}
        </Button>
      </span>
    </li>
  );
}, sameRow);

export function ResidentPanel({
  focusedRoot,
  onTasks,
}: {
  focusedRoot: string | null;
  // The local task list, replaced by a copy's answer.
  onTasks: (tasks: TaskRecord[]) => void;
}) {
  useCurrentLanguage();
  const list = useStore(residentList);
  const busyReading = useStore(reading);
  const failure = useStore(listFailure);
  const [busyRows, setBusyRows] = useState<ReadonlySet<string>>(new Set());
  const [notice, setNotice] = useState<{ tone: "warning" | "error"; text: string } | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [archiving, setArchiving] = useState<Resident | null>(null);

  useEffect(() => {
    readList();
    readPublishReady();
    return onPreferencesSaved(() => {
      readList();
      readPublishReady();
    });
  }, []);

  // The rows with an action running, ahead of the next render.
  const running = useRef(new Set<string>()).current;
  // One action per initiative at a time: a second one while it runs is ignored.
  const act = (id: string, run: () => Promise<void>) => {
    if (running.has(id)) return;
    running.add(id);
    setBusyRows((b) => new Set(b).add(id));
    setNotice(null);
    run()
      .catch((e: unknown) => {
        if (e instanceof Notice) return setNotice({ tone: "warning", text: e.message });
        const cause = refusalOf(e)?.cause;
        if (cause === "notFound") dropResident(id);
        if (cause !== "staleEdition") return setNotice({ tone: "error", text: failureText(e) });
        setNotice({ tone: "warning", text: text("resident.staleEdition") });
        initiativeGet(id).then(replaceResident, (again: unknown) =>
          setNotice({ tone: "error", text: failureText(again) }),
        );
      })
      .finally(() => {
        running.delete(id);
        setBusyRows((b) => {
          const next = new Set(b);
          next.delete(id);
          return next;
        });
      });
  };

  const edit = (r: Resident) =>
    act(r.id, async () => {
      setEditing({ resident: await initiativeGet(r.id), stale: false, round: 0 });
    });

  const save = async (draft: TaskDraft): Promise<string | null> => {
    if (!editing) return null;
    const { resident } = editing;
    try {
      replaceResident(
        await initiativeUpdate({
          id: resident.id,
          edition: resident.edition,
          title: draft.text,
          description: draft.description,
          state: resident.state as TaskState,
          priority: draft.priority ?? null,
          project: resident.project,
        }),
      );
      return null;
    } catch (e) {
      const refusal = refusalOf(e);
      if (refusal?.cause === "staleEdition") {
        try {
          const fresh = await initiativeGet(resident.id);
          replaceResident(fresh);
          setEditing({ resident: fresh, stale: true, round: editing.round + 1 });
          // The editor that sent this is replaced by one on the new version.
          return "";
        } catch (again) {
          return failureText(again);
        }
      }
      if (refusal?.cause === "notFound") {
        dropResident(resident.id);
        setNotice({ tone: "error", text: refusalText(refusal) });
        return null;
      }
      return failureText(e);
    }
  };

  const items = list?.items ? orderResidents(list.items, focusedRoot) : [];
  // Without a coordination server the task panel is the local list alone.
  if (list && list.items === null && list.cause === "notConfigured") return null;
  return (
    <section className="resident" aria-label={text("resident.heading")}>
      <div className="resident-head">
        <h4 className="tk-h3">{text("resident.heading")}</h4>
        <IconButton
          icon="refresh"
          size="sm"
          label={text("resident.refresh")}
          disabled={busyReading}
          onClick={readList}
        />
      </div>
      {list?.stale && (
        <div className="resident-stale">
          <Badge tone="warn">{text("resident.stale", { time: localTime(list.readAt) })}</Badge>
        </div>
      )}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      {notice && (
        <Alert tone={notice.tone} selectable>
          {notice.text}
        </Alert>
      )}
      {!list ? (
        !failure && <Empty>{text("resident.reading")}</Empty>
      ) : list.items === null ? (
        <Alert tone="warning">{refusalText({ cause: list.cause ?? "refused" })}</Alert>
      ) : items.length === 0 ? (
        <Empty>{text("resident.empty")}</Empty>
      ) : (
        <WindowedRows count={items.length}>
          {(index, top) => {
            const r = items[index];
            return (
              <ResidentRow
                key={r.id}
                resident={r}
                top={top}
                position={index + 1}
                total={items.length}
                busy={busyRows.has(r.id)}
                onAction={(run) => act(r.id, run)}
                onCopy={() => act(r.id, async () => onTasks(await initiativeCopy(r.id)))}
                onEdit={() => edit(r)}
                onArchive={() => setArchiving(r)}
              />
            );
          }}
        </WindowedRows>
      )}
      {editing && (
        <TaskEditor
          key={`${editing.resident.id}:${editing.round}`}
          heading={text("resident.editTitle")}
          notice={editing.stale ? text("resident.staleEdition") : undefined}
          task={asTask(editing.resident)}
          project={editing.resident.localProject}
          onSave={save}
          onClose={() => setEditing(null)}
        />
      )}
      {archiving && (
        <Confirm
          title={text("resident.archiveTitle")}
          message={text("resident.archiveConfirm", { title: archiving.title })}
          confirmLabel={text("resident.archiveAction")}
          destructive
          onCancel={() => setArchiving(null)}
          onConfirm={() => {
            const r = archiving;
            setArchiving(null);
            act(r.id, async () => {
              await initiativeArchive(r.id, r.edition);
              dropResident(r.id);
            });
          }}
        />
      )}
    </section>
  );
}
