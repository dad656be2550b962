// The task editor's priority, and its tools under the description: the agent that formalizes the
// prompt (or the one formalizing it, with Stop), a description brought from a file, why Formalize is
// disabled and the last failure with the agent's output.
import { Alert, Button, Field, Select } from "../components";
import { text } from "../i18n";
import type { TaskPriority } from "./api";
import { agentName, type EditorState, type EditorStep } from "./editorForm";

export function PriorityField({ priority, step }: { priority: TaskPriority | ""; step: (step: EditorStep) => void }) {
  return (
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
  );
}

export function EditorTools({
  form,
  blocked,
  busy,
  onFormalize,
  onStop,
  onImport,
  step,
}: {
  form: EditorState;
  // Why Formalize is disabled, or null.
  blocked: string | null;
  busy: boolean;
  onFormalize: () => void;
  onStop: () => void;
  onImport: () => void;
  step: (step: EditorStep) => void;
}) {
  const { agent, profiles, formalizing, reading, error, stderr } = form;
  return (
    <>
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
            <Button size="sm" variant="secondary" onClick={onStop}>
              {text("task.formalize.stop")}
            </Button>
          </>
        ) : (
          <Button
            size="sm"
            variant="secondary"
            disabled={blocked !== null}
            data-tooltip={blocked ?? undefined}
            onClick={onFormalize}
          >
            {text("task.formalize.button")}
          </Button>
        )}
        <Button size="sm" variant="secondary" disabled={busy} data-tooltip={text("task.bringFile")} onClick={onImport}>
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
    </>
  );
}
