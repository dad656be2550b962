// The "Initiatives" window beside the stage: the coordination server's open initiatives (the cached
// list, marked, when the server cannot be read), one of them read and edited under the edition it
// was read at, archived or copied into the application tasks, and an application task published.
import { useEffect, useId, useState } from "react";
import { Alert, Badge, Button, Empty, Field, IconButton, Input, PanelHeader, Select, TextArea } from "../components";
import { useLoad } from "../floor/useLoad";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { onTasksChanged, tasksLoad, type TaskPriority, type TaskState } from "../tasks/api";
import {
  initiativeArchive,
  initiativeCopy,
  initiativeGet,
  initiativePublish,
  initiativesList,
  initiativeUpdate,
  type Resident,
} from "./api";
import { failureText, refusalText } from "./refusals";
import { initiativesShown } from "./store";
import "./initiatives.css";

const STATES: TaskState[] = ["pending", "planned", "implementing", "done"];
const PRIORITIES: TaskPriority[] = ["low", "medium", "high"];

interface Notice {
  tone: "info" | "error";
  text: string;
}

function folderName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

interface Draft {
  title: string;
  description: string;
  state: string;
  priority: string;
  project: string;
}

function draftOf(r: Resident): Draft {
  return {
    title: r.title,
    description: r.description ?? "",
    state: r.state,
    priority: r.priority ?? "",
    project: r.project ?? "",
  };
}

function InitiativeEditor({ id, onChanged }: { id: string; onChanged: () => void }) {
  const loaded = useLoad(() => initiativeGet(id), [id]);
  const [base, setBase] = useState<Resident | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [busy, setBusy] = useState(false);
  const ids = { title: useId(), description: useId(), state: useId(), priority: useId(), project: useId() };
  useEffect(() => {
    if (!loaded.data) return;
    setBase(loaded.data);
    setDraft(draftOf(loaded.data));
  }, [loaded.data]);

  if (loaded.error && !base) return <Alert tone="error">{failureText(loaded.error)}</Alert>;
  if (!base || !draft) return <Empty>{text("initiatives.reading")}</Empty>;

  const act = async (run: () => Promise<Notice>) => {
    setBusy(true);
    try {
      setNotice(await run());
      onChanged();
    } catch (e) {
      setNotice({ tone: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };
  const changed = (answer: Resident) => {
    setBase(answer);
    setDraft(draftOf(answer));
  };
  const save = () =>
    act(async () => {
      const answer = await initiativeUpdate({
        id,
        edition: base.edition,
        title: draft.title,
        description: draft.description,
        state: draft.state as TaskState,
        priority: draft.priority === "" ? null : (draft.priority as TaskPriority),
        project: draft.project.trim() === "" ? null : draft.project,
      });
      changed(answer);
      return { tone: "info", text: text("initiatives.saved", { edition: answer.edition }) };
    });
  const archive = () =>
    act(async () => {
      changed(await initiativeArchive(id, base.edition));
      return { tone: "info", text: text("initiatives.archivedNow") };
    });
  const copy = () =>
    act(async () => {
      await initiativeCopy(id);
      return { tone: "info", text: text("initiatives.copied") };
    });
  const reload = () => {
    setNotice(null);
    loaded.reload();
  };
  const set = (patch: Partial<Draft>) => setDraft({ ...draft, ...patch });

  return (
    <section className="initiatives-editor" aria-label={text("initiatives.editor")}>
      <Field label={text("initiatives.field.title")} htmlFor={ids.title}>
        <Input id={ids.title} value={draft.title} onChange={(e) => set({ title: e.target.value })} />
      </Field>
      <Field label={text("initiatives.field.description")} htmlFor={ids.description}>
        <TextArea
          id={ids.description}
          rows={4}
          value={draft.description}
          onChange={(e) => set({ description: e.target.value })}
        />
      </Field>
      <div className="initiatives-pair">
        <Field label={text("initiatives.field.state")} htmlFor={ids.state}>
          <Select id={ids.state} value={draft.state} onChange={(e) => set({ state: e.target.value })}>
            {!(STATES as string[]).includes(draft.state) && <option value={draft.state}>{draft.state}</option>}
            {STATES.map((s) => (
              <option key={s} value={s}>
                {text(`task.state.${s}`)}
              </option>
            ))}
          </Select>
        </Field>
        <Field label={text("initiatives.field.priority")} htmlFor={ids.priority}>
          <Select id={ids.priority} value={draft.priority} onChange={(e) => set({ priority: e.target.value })}>
            <option value="">{text("task.priority.none")}</option>
            {draft.priority !== "" && !(PRIORITIES as string[]).includes(draft.priority) && (
              <option value={draft.priority}>{draft.priority}</option>
            )}
            {PRIORITIES.map((p) => (
              <option key={p} value={p}>
                {text(`task.priority.${p}`)}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <Field label={text("initiatives.field.project")} htmlFor={ids.project}>
        <Input id={ids.project} value={draft.project} onChange={(e) => set({ project: e.target.value })} />
      </Field>
      <div className="initiatives-meta">
        {text("initiatives.edition", { edition: base.edition, updatedAt: base.updatedAt })}
      </div>
      {notice && (
        <Alert tone={notice.tone} selectable>
          {notice.text}
        </Alert>
      )}
      <div className="initiatives-actions">
        <Button variant="primary" size="sm" busy={busy} disabled={busy} onClick={() => void save()}>
          {text("initiatives.save")}
        </Button>
        <Button size="sm" disabled={busy} onClick={reload}>
          {text("initiatives.reload")}
        </Button>
        <Button size="sm" disabled={busy} onClick={() => void copy()}>
          {text("initiatives.copy")}
        </Button>
        <Button size="sm" variant="destructive" disabled={busy} onClick={() => void archive()}>
          {text("initiatives.archive")}
        </Button>
      </div>
    </section>
  );
}

function PublishTask({ onPublished }: { onPublished: () => void }) {
  const tasks = useLoad(tasksLoad, []);
  const [chosen, setChosen] = useState("");
  const [notice, setNotice] = useState<Notice | null>(null);
  const [busy, setBusy] = useState(false);
  const pick = useId();
  useEffect(() => onTasksChanged(tasks.reload), [tasks.reload]);
  const list = tasks.data ?? [];
  const taskId = list.some((t) => String(t.id) === chosen) ? chosen : list.length > 0 ? String(list[0].id) : "";

  const publish = async () => {
    setBusy(true);
    try {
      const answer = await initiativePublish(Number(taskId));
      setNotice({
        tone: "info",
        text: text(answer.outcome === "created" ? "initiatives.published" : "initiatives.publishedExisting"),
      });
      onPublished();
    } catch (e) {
      setNotice({ tone: "error", text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="initiatives-publish" aria-label={text("initiatives.publishHeading")}>
      <h3 className="initiatives-heading">{text("initiatives.publishHeading")}</h3>
      {list.length === 0 ? (
        <Empty>{text("initiatives.publishNone")}</Empty>
      ) : (
        <div className="initiatives-pair">
          <Field label={text("initiatives.publishTask")} htmlFor={pick}>
            <Select id={pick} value={taskId} onChange={(e) => setChosen(e.target.value)}>
              {list.map((t) => (
                <option key={t.id} value={String(t.id)}>
                  {t.text}
                </option>
              ))}
            </Select>
          </Field>
          <Button size="sm" busy={busy} disabled={busy || taskId === ""} onClick={() => void publish()}>
            {text("initiatives.publish")}
          </Button>
        </div>
      )}
      {notice && (
        <Alert tone={notice.tone} selectable>
          {notice.text}
        </Alert>
      )}
    </section>
  );
}

function InitiativesView() {
  const list = useLoad(initiativesList, []);
  const [selected, setSelected] = useState<string | null>(null);
  const data = list.data;
  const items = data?.items ?? [];
  return (
    <>
      <PanelHeader
        title={text("initiatives.title")}
        actions={
          <>
            <IconButton icon="refresh" size="sm" label={text("initiatives.refresh")} onClick={list.reload} />
            <IconButton
              icon="close"
              size="sm"
              label={text("initiatives.close")}
              onClick={() => initiativesShown.set(false)}
            />
          </>
        }
      />
      <div className="initiatives-body">
        {list.error && <Alert tone="error">{list.error}</Alert>}
        {!data ? (
          <Empty>{text("initiatives.reading")}</Empty>
        ) : data.items === null ? (
          <Alert tone="warning">{refusalText({ cause: data.cause ?? "refused" })}</Alert>
        ) : (
          <>
            {data.stale && (
              <Alert tone="warning">
                {text("initiatives.stale", {
                  readAt: data.readAt ?? "",
                  why: refusalText({ cause: data.cause ?? "refused" }),
                })}
              </Alert>
            )}
            {items.length === 0 ? (
              <Empty>{text("initiatives.empty")}</Empty>
            ) : (
              <ul className="initiatives-list" aria-label={text("initiatives.list")}>
                {items.map((r) => (
                  <li key={r.id}>
                    <button
                      type="button"
                      className="initiatives-row"
                      aria-pressed={selected === r.id}
                      onClick={() => setSelected(r.id)}
                    >
                      <span className="initiatives-row-title">{r.title}</span>
                      <Badge>{(STATES as string[]).includes(r.state) ? text(`task.state.${r.state}`) : r.state}</Badge>
                      {r.localProject && (
                        <span className="initiatives-row-local">
                          {text("initiatives.local", { project: folderName(r.localProject) })}
                        </span>
                      )}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
        {selected && <InitiativeEditor key={selected} id={selected} onChanged={list.reload} />}
        <PublishTask onPublished={list.reload} />
      </div>
    </>
  );
}

export function InitiativesWindow() {
  useCurrentLanguage();
  const shown = useStore(initiativesShown);
  if (!shown) return null;
  return (
    <aside className="initiatives" aria-label={text("initiatives.title")}>
      <InitiativesView />
    </aside>
  );
}
