// The task editor: title within 60 characters (only when changed), priority, description, a
// description brought from a Markdown file, and a prompt formalized once by an agent without console.
import { useEffect, useReducer, useRef, type ReactNode } from "react";
import { Alert, Button, Confirm, Dialog, Field, TextArea, Input } from "../components";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { profilesList, promptFormalizeStop } from "../profiles/api";
import type { TaskPriority, TaskRecord } from "./api";
import { editor, editorBusy, formalizeBlocked, initialEditor } from "./editorForm";
import { EditorTools, PriorityField } from "./EditorTools";
import { codePoints, formalizeDescription, importDescription } from "./editorActions";
import { bindFieldHistory, FieldHistory } from "../components/fieldHistory";

function stopFormalizing(): void {
  promptFormalizeStop().catch((e: unknown) => reportFailure(text("task.formalize.stopFailed"), e));
}

const TITLE_MAX = 60;

export interface TaskDraft {
  text: string;
  description: string;
  priority?: TaskPriority;
}

// Savable: a title, within its limit unless it is the unchanged title of an existing task.
/** @testOnly */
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
  const { title, description, priority, saving, replaceWith, formalizing } = form;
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

  // The description replaced as one step of its own undo history.
  const replaceDescription = (value: string) => descriptionHistory.replace(value);
  const formalize = () =>
    formalizeDescription(form, project, step, (answer) => {
      replaceDescription(answer);
      descriptionField.current?.focus();
    });
  const importFile = () => importDescription(form, step, replaceDescription);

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
        <PriorityField priority={priority} step={step} />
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
        <EditorTools
          form={form}
          blocked={blocked}
          busy={busy}
          onFormalize={() => void formalize()}
          onStop={stopFormalizing}
          onImport={() => void importFile()}
          step={step}
        />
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
