// One project on the phone: its tasks (with the add form and "Do It"), its developments with their
// threads, and the questions of its developments. Texts of tasks, threads and questions are text.
import { useState, type FormEvent } from "react";
import { useText } from "../../src/i18n";
import {
  projectsList,
  questionAnswer,
  questionsList,
  taskAdd,
  tasksLoad,
  threadsList,
  type Priority,
  type Project,
  type Question,
  type Task,
  type Thread,
} from "./commands";
import { DoIt } from "./DoIt";
import { failureText, useLoader } from "./load";
import { LoadError } from "./LoadError";

type Tab = "tasks" | "developments" | "questions";

// Catalog keys are camelCase words: the state `not_started` (also an absent one) is "notStarted".
/** @testOnly */
export function threadStateKey(state: Thread["state"]): string {
  return `mobile.thread.state.${(state ?? "not_started").replace(/_([a-z])/g, (_, c: string) => c.toUpperCase())}`;
}
const TABS: Tab[] = ["tasks", "developments", "questions"];

export function ProjectScreen({ id, back }: { id: string; back: () => void }) {
  const t = useText();
  const [tab, setTab] = useState<Tab>("tasks");
  const projects = useLoader(projectsList, ["catalog_changed", "run_exit"]);
  const project = projects.data?.find((p) => p.id === id);
  return (
    <main>
      <header className="m-header">
        <button type="button" className="m-button" onClick={back}>
          {t("mobile.back")}
        </button>
        <h1>{project?.name ?? ""}</h1>
      </header>
      {projects.error !== undefined && <LoadError error={projects.error} retry={projects.reload} />}
      {projects.data === undefined ? (
        projects.error === undefined && <p className="m-status">{t("mobile.loading")}</p>
      ) : !project ? (
        <p className="m-status">{t("mobile.project.missing")}</p>
      ) : (
        <>
          <div role="tablist" className="m-tabs">
            {TABS.map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={tab === name}
                className="m-tab"
                onClick={() => setTab(name)}
              >
                {t(`mobile.tab.${name}`)}
              </button>
            ))}
          </div>
          <section role="tabpanel" aria-label={t(`mobile.tab.${tab}`)}>
            {tab === "tasks" && <TasksTab project={project} />}
            {tab === "developments" && <DevelopmentsTab project={project} />}
            {tab === "questions" && <QuestionsTab project={project} />}
          </section>
        </>
      )}
    </main>
  );
}

function TasksTab({ project }: { project: Project }) {
  const t = useText();
  const tasks = useLoader(tasksLoad, ["tasks_changed"]);
  const [adding, setAdding] = useState(false);
  const [launching, setLaunching] = useState<Task | null>(null);
  const mine = tasks.data?.filter((task) => task.project === project.id);
  return (
    <>
      {tasks.error !== undefined && <LoadError error={tasks.error} />}
      {adding ? (
        <AddTask project={project.id} close={() => setAdding(false)} saved={tasks.reload} />
      ) : (
        <button type="button" className="m-button m-primary" onClick={() => setAdding(true)}>
          {t("mobile.task.add")}
        </button>
      )}
      {mine === undefined ? (
        tasks.error === undefined && <p className="m-status">{t("mobile.loading")}</p>
      ) : mine.length === 0 ? (
        <p className="m-status">{t("mobile.tasks.none")}</p>
      ) : (
        <ul className="m-list" aria-label={t("mobile.tab.tasks")}>
          {mine.map((task) => (
            <li key={task.id} className="m-card">
              <p className="m-title">{task.text}</p>
              {task.description && <p className="m-text">{task.description}</p>}
              <p className="m-labels">
                <span className={`m-state m-state-${task.state}`}>{t(`mobile.task.state.${task.state}`)}</span>
                {task.priority && <span>{t(`mobile.task.priority.${task.priority}`)}</span>}
              </p>
              {task.state === "pending" && (
                <button type="button" className="m-button" onClick={() => setLaunching(task)}>
                  {t("mobile.task.doIt")}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {launching && (
        <DoIt
          project={project.id}
          task={launching}
          close={() => setLaunching(null)}
          launched={() => {
            setLaunching(null);
            tasks.reload();
          }}
        />
      )}
    </>
  );
}

function AddTask({ project, close, saved }: { project: string; close: () => void; saved: () => void }) {
  const t = useText();
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [priority, setPriority] = useState<Priority | "">("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!title.trim()) return setError(t("mobile.task.titleRequired"));
    setBusy(true);
    setError(null);
    try {
      await taskAdd({
        text: title.trim(),
        ...(description.trim() ? { description: description.trim() } : {}),
        project,
        ...(priority ? { priority } : {}),
      });
      close();
      saved();
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
    }
  };
  return (
    <form className="m-card" onSubmit={submit} noValidate>
      <label className="m-field">
        <span>{t("mobile.task.title")}</span>
        <input value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="m-field">
        <span>{t("mobile.task.description")}</span>
        <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <label className="m-field">
        <span>{t("mobile.task.priority")}</span>
        <select value={priority} onChange={(e) => setPriority(e.target.value as Priority | "")}>
          <option value="">{t("mobile.task.priority.none")}</option>
          {(["low", "medium", "high"] as const).map((p) => (
            <option key={p} value={p}>
              {t(`mobile.task.priority.${p}`)}
            </option>
          ))}
        </select>
      </label>
      {error && (
        <p role="alert" className="m-error">
          {error}
        </p>
      )}
      <div className="m-actions">
        <button type="submit" className="m-button m-primary" disabled={busy}>
          {t("mobile.task.save")}
        </button>
        <button type="button" className="m-button" onClick={close}>
          {t("mobile.cancel")}
        </button>
      </div>
    </form>
  );
}

function DevelopmentsTab({ project }: { project: Project }) {
  const t = useText();
  const threads = useLoader(threadsList, ["catalog_changed", "run_exit"]);
  const developments = project.developments ?? [];
  if (developments.length === 0) return <p className="m-status">{t("mobile.developments.none")}</p>;
  return (
    <>
      {threads.error !== undefined && <LoadError error={threads.error} />}
      <ul className="m-list">
        {developments.map((d) => {
          const own = (threads.data ?? []).filter((th) => th.developmentId === d.id);
          return (
            <li key={d.id} className="m-card">
              <p className="m-title">{d.name}</p>
              {own.length === 0 ? (
                <p className="m-status">{t("mobile.developments.noThreads")}</p>
              ) : (
                <ul className="m-threads">
                  {own.map((th) => (
                    <li key={th.id}>
                      <span>{th.name}</span>
                      {th.role && <span className="m-role">{th.role}</span>}
                      <span className="m-state">{t(threadStateKey(th.state))}</span>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    </>
  );
}

function QuestionsTab({ project }: { project: Project }) {
  const t = useText();
  const questions = useLoader(questionsList, ["questions_changed"]);
  // Answered in this visit: kept at the end with their answer marked, listed or not.
  const [answered, setAnswered] = useState<Question[]>([]);
  const developments = new Set((project.developments ?? []).map((d) => d.id));
  const done = new Set(answered.map((q) => q.id));
  const waiting = (questions.data ?? []).filter((q) => developments.has(q.developmentId) && !done.has(q.id));
  const shown = [...waiting, ...answered];
  return (
    <>
      {questions.error !== undefined && <LoadError error={questions.error} />}
      {questions.data === undefined ? (
        questions.error === undefined && <p className="m-status">{t("mobile.loading")}</p>
      ) : shown.length === 0 ? (
        <p className="m-status">{t("mobile.questions.none")}</p>
      ) : (
        <ul className="m-list" aria-label={t("mobile.tab.questions")}>
          {shown.map((q) => (
            <QuestionForm
              key={q.id}
              question={q}
              answered={done.has(q.id)}
              done={(ok) => {
                if (ok) setAnswered((a) => [...a, q]);
                questions.reload();
              }}
            />
          ))}
        </ul>
      )}
    </>
  );
}

function QuestionForm({
  question,
  answered,
  done,
}: {
  question: Question;
  answered: boolean;
  done: (ok: boolean) => void;
}) {
  const t = useText();
  const [choice, setChoice] = useState<number | null>(null);
  const [answer, setAnswer] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const options = question.options ?? [];
  const ready = choice !== null || answer.trim() !== "";
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      await questionAnswer(
        choice !== null ? { id: question.id, text: options[choice], choice } : { id: question.id, text: answer.trim() },
      );
      done(true);
    } catch (failure) {
      setError(failureText(failure));
      done(false);
    } finally {
      setBusy(false);
    }
  };
  const locked = answered || busy;
  return (
    <li className="m-card">
      <form onSubmit={submit}>
        <p className="m-title">{question.text}</p>
        {options.length > 0 ? (
          <fieldset className="m-options" disabled={locked}>
            <legend>{t("mobile.questions.options")}</legend>
            {options.map((option, i) => (
              <label key={i} className="m-option">
                <input type="radio" name={`q-${question.id}`} checked={choice === i} onChange={() => setChoice(i)} />
                <span>{option}</span>
              </label>
            ))}
          </fieldset>
        ) : (
          <label className="m-field">
            <span>{t("mobile.questions.free")}</span>
            <textarea rows={3} value={answer} disabled={locked} onChange={(e) => setAnswer(e.target.value)} />
          </label>
        )}
        {error && (
          <p role="alert" className="m-error">
            {error}
          </p>
        )}
        {answered ? (
          <p role="status">{t("mobile.questions.answered")}</p>
        ) : (
          <button type="submit" className="m-button m-primary" disabled={!ready || busy}>
            {t("mobile.questions.answer")}
          </button>
        )}
      </form>
    </li>
  );
}
