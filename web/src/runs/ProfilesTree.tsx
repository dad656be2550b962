// The profiles file as a tree of tables and fields, each marked added, changed or removed, with the
// one editor open in it: a field's value, a new field or a new table.
import { useState, type KeyboardEvent } from "react";
import { Badge, Button, Checkbox, Field, Input, Select, TextArea } from "../components";
import { text } from "../i18n";
import {
  addTable,
  editText,
  KINDS,
  keyProblem,
  keyText,
  kindOf,
  pathText,
  removeField,
  setField,
  shownTable,
  shownValue,
  typedValue,
  valueProblem,
  type Edition,
  type Mark,
  type ShownField,
  type ShownTable,
  type ValueKind,
} from "./profilesEdition";
import type { Asking, Editor, ProfilesFormState, ProfilesStep } from "./profilesForm";

const MARK_BADGE: Record<Exclude<Mark, null>, { tone: "ok" | "info" | "error"; key: string }> = {
  added: { tone: "ok", key: "drovikProfiles.mark.added" },
  changed: { tone: "info", key: "drovikProfiles.mark.changed" },
  removed: { tone: "error", key: "drovikProfiles.mark.removed" },
};

function MarkBadge({ mark }: { mark: Mark }) {
  if (!mark) return null;
  const b = MARK_BADGE[mark];
  return <Badge tone={b.tone}>{text(b.key)}</Badge>;
}

export function ProfilesTree({
  form,
  ed,
  step,
}: {
  form: ProfilesFormState;
  ed: Edition;
  step: (step: ProfilesStep) => void;
}) {
  const { editor, rejected } = form;
  // An editor open or a save under way: nothing else is edited.
  const locked = editor !== null || form.saving;
  const setEditor = (editor: Editor | null) => step({ type: "edit", editor });
  const setAsking = (asking: Asking) => step({ type: "ask", asking });
  const rejectedIds = new Set((rejected ?? []).map((r) => r.profile));
  const renderField = (table: ShownTable, f: ShownField) => {
    const editing = editor?.kind === "field" && editor.key === f.key && sameTable(editor.table, table.path);
    const name = f.readOnly ? `${f.key} — ${text("drovikProfiles.readOnly")}` : undefined;
    return (
      <li key={`f:${f.key}`} className="drovik-profiles-field" aria-label={name}>
        <code className="drovik-profiles-key">{keyText(f.key)}</code>{" "}
        <Badge>{text(`drovikProfiles.kind.${kindOf(f.value)}`)}</Badge>{" "}
        <span
          className={
            f.value.kind === "string" && f.value.value === ""
              ? "drovik-profiles-value drovik-profiles-value--empty"
              : "drovik-profiles-value"
          }
        >
          {f.value.kind === "string" && f.value.value === "" ? text("drovikProfiles.emptyString") : shownValue(f.value)}
        </span>{" "}
        <MarkBadge mark={f.mark} />{" "}
        {f.readOnly ? (
          <Badge tone="warn">{text("drovikProfiles.readOnlyBadge")}</Badge>
        ) : (
          f.mark !== "removed" && (
            <>
              <Button
                size="sm"
                disabled={locked}
                onClick={() => setEditor({ kind: "field", table: table.path, key: f.key })}
              >
                {text("drovikProfiles.edit")}
              </Button>
              <Button
                size="sm"
                disabled={locked}
                onClick={() => step({ type: "apply", change: (ed) => removeField(ed, table.path, f.key) })}
              >
                {text("drovikProfiles.remove")}
              </Button>
            </>
          )
        )}
        {editing && ed && (
          <FieldEditor
            kind={kindOf(f.value)}
            start={editText(f.value)}
            checked={f.value.kind === "boolean" && f.value.value}
            onCancel={() => setEditor(null)}
            onApply={(_, kind, typed, checked) =>
              step({ type: "apply", change: (ed) => setField(ed, table.path, f.key, typedValue(kind, typed, checked)) })
            }
          />
        )}
      </li>
    );
  };

  const renderTable = (table: ShownTable): JSX.Element => {
    const removed = table.mark === "removed";
    const adding = editor && editor.kind !== "field" && sameTable(editor.table, table.path) ? editor.kind : null;
    const body = (
      <>
        <ul className="drovik-profiles-fields">{table.fields.map((f) => renderField(table, f))}</ul>
        {table.tables.map(renderTable)}
        {!removed && (
          <div className="drovik-profiles-adders">
            <Button size="sm" disabled={locked} onClick={() => setEditor({ kind: "addField", table: table.path })}>
              {text("drovikProfiles.addField")}
            </Button>
            <Button size="sm" disabled={locked} onClick={() => setEditor({ kind: "addTable", table: table.path })}>
              {text("drovikProfiles.addTable")}
            </Button>
          </div>
        )}
        {adding === "addField" && ed && (
          <FieldEditor
            kind="string"
            start=""
            checked={false}
            newKey={(key) => keyProblem(table, key)}
            onCancel={() => setEditor(null)}
            onApply={(key, kind, typed, checked) =>
              step({ type: "apply", change: (ed) => setField(ed, table.path, key, typedValue(kind, typed, checked)) })
            }
          />
        )}
        {adding === "addTable" && ed && (
          <TableEditor
            problem={(key) => keyProblem(table, key)}
            onCancel={() => setEditor(null)}
            onApply={(key) => step({ type: "apply", change: (ed) => addTable(ed, table.path, key) })}
          />
        )}
      </>
    );
    if (table.path.length === 0) return <div key="root">{body}</div>;
    const shown = pathText(table.path);
    return (
      <section key={`t:${shown}`} className="drovik-profiles-table" aria-label={shown}>
        <h4>
          <code>{shown}</code> <MarkBadge mark={table.mark} />{" "}
          {table.path.length === 2 && rejectedIds.has(table.path[1]) && (
            <Badge tone="error">{text("drovikProfiles.rejected.mark")}</Badge>
          )}{" "}
          {!removed && (
            <Button size="sm" disabled={locked} onClick={() => setAsking({ kind: "removeTable", table })}>
              {text("drovikProfiles.removeTable")}
            </Button>
          )}
        </h4>
        {body}
      </section>
    );
  };

  return <div className="drovik-profiles-tree">{renderTable(shownTable(ed, [], ed.base.root))}</div>;
}

const sameTable = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((k, i) => k === b[i]);

// Enter applies (in a text area only with Ctrl or Cmd); Escape cancels.
function keys(apply: () => void, cancel: () => void, area: boolean) {
  return (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    } else if (e.key === "Enter" && (!area || e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      apply();
    }
  };
}

function FieldEditor({
  kind: startKind,
  start,
  checked: startChecked,
  newKey,
  onApply,
  onCancel,
}: {
  kind: ValueKind;
  start: string;
  checked: boolean;
  newKey?: (key: string) => string | null;
  onApply: (key: string, kind: ValueKind, typed: string, checked: boolean) => void;
  onCancel: () => void;
}) {
  const [key, setKey] = useState("");
  const [kind, setKind] = useState<ValueKind>(startKind);
  const [typed, setTyped] = useState(start);
  const [checked, setChecked] = useState(startChecked);
  const problem = (newKey ? newKey(key) : null) ?? (kind === "boolean" ? null : valueProblem(kind, typed));
  const apply = () => {
    if (problem === null) onApply(key, kind, typed, checked);
  };
  const area = kind === "string" || kind === "array" || kind === "inlineTable";
  const onKey = keys(apply, onCancel, area);
  const rows = Math.min(8, Math.max(2, typed.split("\n").length));
  return (
    <div className="drovik-profiles-editor">
      {newKey && (
        <Field label={text("drovikProfiles.key")} htmlFor="drovik-profiles-key">
          <Input
            id="drovik-profiles-key"
            autoFocus
            value={key}
            onChange={(e) => setKey(e.target.value)}
            onKeyDown={onKey}
          />
        </Field>
      )}
      <Field label={text("drovikProfiles.type")} htmlFor="drovik-profiles-type">
        <Select id="drovik-profiles-type" value={kind} onChange={(e) => setKind(e.target.value as ValueKind)}>
          {KINDS.map((k) => (
            <option key={k} value={k}>
              {text(`drovikProfiles.kind.${k}`)}
            </option>
          ))}
        </Select>
      </Field>
      {kind === "boolean" ? (
        <Checkbox
          label={text("drovikProfiles.value")}
          checked={checked}
          onChange={(e) => setChecked(e.target.checked)}
        />
      ) : (
        <Field label={text("drovikProfiles.value")} htmlFor="drovik-profiles-value">
          {area ? (
            <TextArea
              id="drovik-profiles-value"
              autoFocus={!newKey}
              rows={rows}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={onKey}
            />
          ) : (
            <Input
              id="drovik-profiles-value"
              autoFocus={!newKey}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={onKey}
            />
          )}
        </Field>
      )}
      <EditorEnd problem={problem} shown={problem !== null} apply={apply} cancel={onCancel} />
    </div>
  );
}

function TableEditor({
  problem: check,
  onApply,
  onCancel,
}: {
  problem: (key: string) => string | null;
  onApply: (key: string) => void;
  onCancel: () => void;
}) {
  const [key, setKey] = useState("");
  const problem = check(key);
  const apply = () => {
    if (problem === null) onApply(key);
  };
  return (
    <div className="drovik-profiles-editor">
      <Field label={text("drovikProfiles.tableName")} htmlFor="drovik-profiles-table">
        <Input
          id="drovik-profiles-table"
          autoFocus
          value={key}
          onChange={(e) => setKey(e.target.value)}
          onKeyDown={keys(apply, onCancel, false)}
        />
      </Field>
      <EditorEnd problem={problem} shown={key !== ""} apply={apply} cancel={onCancel} />
    </div>
  );
}

// An editor's problem (when shown) and its Apply, disabled while there is one, and Cancel.
function EditorEnd({
  problem,
  shown,
  apply,
  cancel,
}: {
  problem: string | null;
  shown: boolean;
  apply: () => void;
  cancel: () => void;
}) {
  return (
    <>
      {shown && problem !== null && (
        <div className="drovik-profiles-problem" role="alert">
          {problem}
        </div>
      )}
      <Button size="sm" variant="primary" disabled={problem !== null} onClick={apply}>
        {text("drovikProfiles.apply")}
      </Button>
      <Button size="sm" onClick={cancel}>
        {text("drovikProfiles.cancel")}
      </Button>
    </>
  );
}
