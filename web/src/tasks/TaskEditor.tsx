// The task editor: title within 60 characters (only when changed), priority, description, a
// description brought from a Markdown file, and a prompt formalized once by an agent without console.
import { useEffect, useReducer, useRef, type ReactNode } from "react";
import { Alert, Button, Confirm, Dialog, Field, Select, TextArea, Input } from "../components";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { profilesList, promptFormalize, promptFormalizeStop } from "../profiles/api";
import { pickFileContent, type TaskPriority, type TaskRecord } from "./api";
import { agentName, editor, editorBusy, formalizeBlocked, initialEditor } from "./editorForm";
import { bindFieldHistory, FieldHistory } from "../components/fieldHistory";

function stopFormalizing(): void {
  promptFormalizeStop().catch((e: unknown) => reportFailure(text("task.formalize.stopFailed"), e));
}

export const TITLE_MAX = 60;
export const FILE_MAX = 32_000;

export const codePoints = (s: string) => [...s].length;

export interface TaskDraft {
  text: string;
  description: string;
  priority?: TaskPriority;
}

// Savable: a title, within its limit unless it is the unchanged title of an existing task.
export function titleProblem(title: string, original: string | null): string | null {
  if (!title.trim()) return "";
  if (codePoints(title) > TITLE_MAX && title !== original) return text("task.titleTooLong", { max: TITLE_MAX });
  return null;
}

export function TaskEditor({
  task,
  onSave,
  onClose,
  project,
  initialTitle,
  heading,
  notice,
}: {
  task: TaskRecord | null;
  onSave: (draft: TaskDraft) => Promise<string | null>;
  onClose: () => void;
  project?: string;
  // The title a new task starts with.
  initialTitle?: string;
  // The dialog's own title and a notice above the fields, for what is edited like a task.
  heading?: string;
  notice?: ReactNode;
}) {
  const [form, step] = useReducer(editor, null, () => initialEditor(task, initialTitle));
  const { title, description, priority, error, stderr, saving, reading, replaceWith, profiles, agent, formalizing } =
    form;
  const setTitle = (value: string) => step({ type: "edit", field: "title", value });
  const setDescription = (value: string) => step({ type: "edit", field: "description", value });
  const descriptionField = useRef<HTMLTextAreaElement>(null);
  const titleField = useRef<HTMLInputElement>(null);
  const histories = useRef({ title: new FieldHistory(), description: new FieldHistory() });
  const titleHistory = bindFieldHistory(histories.current.title, title, setTitle, () => titleField.current);
  const descriptionHistory = bindFieldHistory(
    histories.current.description,
    description,
    setDescription,
    () => descriptionField.current,
  );
  const formalizingRef = useRef(false);
  formalizingRef.current = formalizing;

  useEffect(() => {
    profilesList().then(
      (list) => step({ type: "profiles", list }),
      (e) => step({ type: "profilesFailed", error: errorText(e) }),
    );
    // Closing while formalizing stops it.
    return () => {
      if (formalizingRef.current) stopFormalizing();
    };
  }, []);

  const problem = titleProblem(title, task?.text ?? null);
  const count = codePoints(title);
  const busy = editorBusy(form);
  const blocked = formalizeBlocked(form);

  const formalize = async () => {
    step({ type: "formalizing" });
    try {
      const answer = await promptFormalize(agent, description, { title, project });
      descriptionHistory.replace(answer);
      descriptionField.current?.focus();
    } catch (e) {
      if (errorKind(e) !== "formalizeStopped") {
        const err = errorData(e).stderr;
        step({ type: "formalizeFailed", error: errorText(e), stderr: typeof err === "string" ? err : null });
      }
    } finally {
      step({ type: "formalized" });
    }
  };

  const importFile = async () => {
    step({ type: "reading" });
    try {
      const answer = await pickFileContent(text("task.pickFileForDescription"), ["md"]);
      if (!answer) return;
      const length = codePoints(answer.content);
      if (length > FILE_MAX)
        return step({ type: "failed", error: text("task.contentTooLong", { length, max: FILE_MAX }) });
      if (description.trim()) step({ type: "replace", content: answer.content });
      else descriptionHistory.replace(answer.content);
    } catch (e) {
      step({ type: "failed", error: errorText(e) });
    } finally {
      step({ type: "read" });
    }
  };

  const save = async () => {
    if (problem !== null || busy) return;
    step({ type: "saving" });
    const failure = await onSave({
      text: title,
      description: description.trim() ? description : "",
      ...(priority ? { priority } : {}),
    });
    step({ type: "saved", failure });
    if (failure === null) onClose();
  };

  return (
    <Dialog
      title={heading ?? text(task ? "task.editTitle" : "task.addTitle")}
      onClose={onClose}
      resizable
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {text("task.cancel")}
          </Button>
          <Button variant="primary" disabled={problem !== null || busy} busy={saving} onClick={() => void save()}>
            {text("task.save")}
          </Button>
        </>
      }
    >
      <div className="task-editor">
        {notice && <Alert tone="warning">{notice}</Alert>}
        <Field label={text("task.title")} error={problem || undefined}>
          <div className="task-title-row">
            <Input
              ref={titleField}
              aria-label={text("task.titleLabel")}
              value={title}
              onBeforeInput={titleHistory.onBeforeInput}
              onChange={titleHistory.onChange}
              onKeyDown={titleHistory.onKeyDown}
              autoFocus
            />
            <span className={count > TITLE_MAX ? "task-counter is-over" : "task-counter"}>
              {count}/{TITLE_MAX}
            </span>
          </div>
        </Field>
        <Field label={text("task.priorityLabel")}>
          <Select
            aria-label={text("task.priorityLabel")}
            value={priority}
            onChange={(e) => step({ type: "priority", value: e.target.value as TaskPriority | "" })}
          >
            <option value="">{text("task.priority.none")}</option>
            <option value="low">{text("task.priority.low")}</option>
            <option value="medium">{text("task.priority.medium")}</option>
            <option value="high">{text("task.priority.high")}</option>
          </Select>
        </Field>
        <TextArea
          ref={descriptionField}
          aria-label={text("task.descriptionLabel")}
          placeholder={text("task.descriptionPlaceholder")}
          rows={30}
          className="task-description"
          value={description}
          readOnly={formalizing}
          onBeforeInput={descriptionHistory.onBeforeInput}
          onChange={descriptionHistory.onChange}
          onKeyDown={descriptionHistory.onKeyDown}
        />
        <div className="task-editor-tools">
          <Select
            aria-label={text("task.formalize.agent")}
            value={agent}
            onChange={(e) => step({ type: "edit", field: "agent", value: e.target.value })}
            disabled={!profiles?.length || formalizing}
          >
            {(profiles ?? []).map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </Select>
          {formalizing ? (
            <>
              <span>{text("task.formalize.running", { agent: agentName(form) })}</span>
              <Button size="sm" variant="secondary" onClick={stopFormalizing}>
                {text("task.formalize.stop")}
              </Button>
            </>
          ) : (
            <Button
              size="sm"
              variant="secondary"
              disabled={blocked !== null}
              data-tooltip={blocked ?? undefined}
              onClick={() => void formalize()}
            >
              {text("task.formalize.button")}
            </Button>
          )}
          <Button
            size="sm"
            variant="secondary"
            disabled={busy}
            data-tooltip={text("task.bringFile")}
            onClick={() => void importFile()}
          >
            {reading ? text("task.readingFile") : text("task.importFromFile")}
          </Button>
        </div>
        {blocked && !formalizing && <p className="task-hint">{blocked}</p>}
        {error && (
          <Alert tone="error" selectable>
            {error}
            {stderr && (
              <>
                <div>{text("task.formalize.stderr")}</div>
                <pre>{stderr}</pre>
              </>
            )}
          </Alert>
        )}
      </div>
      {replaceWith !== null && (
        <Confirm
          title={text("task.importFromFile")}
          message={text("task.replaceDescription")}
          cancelLabel={text("task.keepWritten")}
          confirmLabel={text("task.replace")}
          onCancel={() => step({ type: "replace", content: null })}
          onConfirm={() => {
            descriptionHistory.replace(replaceWith);
            step({ type: "replace", content: null });
          }}
        />
      )}
    </Dialog>
  );
}
