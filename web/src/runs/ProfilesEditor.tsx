// The engine's profiles file as a tree of tables and fields: values changed, fields and tables added
// and removed, saved as edit operations the back end applies to the text it was read from and the
// engine validates. Watched while open: a change on disk reloads it, or warns when there are edits.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Alert, Badge, Button, Checkbox, Confirm, Dialog, Field, Input, Select, TextArea } from "../components";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { Store, useStore } from "../state";
import {
  onProfilesFileChanged,
  profilesFileRead,
  profilesFileSave,
  profilesFileUnwatch,
  profilesFileWatch,
} from "./api";
import {
  addTable,
  edition,
  editText,
  KINDS,
  keyProblem,
  keyText,
  kindOf,
  operations,
  pathText,
  removeField,
  removeTable,
  setField,
  shownTable,
  shownValue,
  subtreeCount,
  typedValue,
  valueProblem,
  type Edition,
  type Mark,
  type ProfilesFile,
  type ShownField,
  type ShownTable,
  type ValueKind,
} from "./profilesEdition";

export const profilesEditorOpen = new Store<boolean>(false);
export const openProfilesEditor = () => profilesEditorOpen.set(true);

export function ProfilesEditorDialog() {
  return useStore(profilesEditorOpen) ? <ProfilesEditor /> : null;
}

interface Rejection {
  profile: string;
  code: unknown;
  stderr: string;
}

type Editor =
  | { kind: "field"; table: string[]; key: string }
  | { kind: "addField"; table: string[] }
  | { kind: "addTable"; table: string[] };

type Asking = { kind: "removeTable"; table: ShownTable } | { kind: "discard" } | { kind: "close" };

const ERROR_KEYS: Record<string, string> = {
  profilesFileMissing: "drovikProfiles.error.profilesFileMissing",
  profilesFileUnreadable: "drovikProfiles.error.profilesFileUnreadable",
  profilesFileNotToml: "drovikProfiles.error.profilesFileNotToml",
  profilesEditInvalid: "drovikProfiles.error.profilesEditInvalid",
  profilesFileChanged: "drovikProfiles.error.profilesFileChanged",
  profilesFileRejected: "drovikProfiles.error.profilesFileRejected",
  profilesFileWriteFailed: "drovikProfiles.error.profilesFileWriteFailed",
};

function ErrorBlock({ error }: { error: unknown }) {
  const key = ERROR_KEYS[errorKind(error) ?? ""];
  const shown = key ? text(key) : errorText(error);
  const path = errorData(error).path;
  const message = errorText(error);
  return (
    <Alert tone="error" selectable>
      <p>{shown}</p>
      {typeof path === "string" && path !== "" && <code>{path}</code>}
      {message !== shown && <pre>{message}</pre>}
    </Alert>
  );
}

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

function rejections(error: unknown): Rejection[] {
  const failures = errorData(error).failures;
  if (!Array.isArray(failures)) return [];
  return failures
    .filter((f): f is Record<string, unknown> => !!f && typeof f === "object")
    .map((f) => ({ profile: String(f.profile ?? ""), code: f.code, stderr: String(f.stderr ?? "") }));
}

function ProfilesEditor() {
  const [file, setFile] = useState<ProfilesFile | null>(null);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [ed, setEd] = useState<Edition | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [rejected, setRejected] = useState<Rejection[] | null>(null);
  const [conflict, setConflict] = useState<{ path: string | null } | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [diskChanged, setDiskChanged] = useState(false);
  const [asking, setAsking] = useState<Asking | null>(null);
  const watched = useRef<string | null>(null);
  const readSeq = useRef(0);

  const ops = ed ? operations(ed) : [];
  const changes = ops.length;

  const read = () => {
    const mine = ++readSeq.current;
    setLoadError(null);
    profilesFileRead().then(
      (view) => {
        if (mine !== readSeq.current) return;
        setFile(view);
        setEd(edition(view));
        setEditor(null);
        setDiskChanged(false);
        if (view.path !== watched.current) {
          watched.current = view.path;
          profilesFileWatch(view.path).catch(() => {});
        }
      },
      (e: unknown) => {
        if (mine !== readSeq.current) return;
        setFile(null);
        setEd(null);
        setLoadError(e);
      },
    );
  };

  // Read once per opening.
  useEffect(() => {
    read();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a read counter, not an element: its newest value is stepped
      readSeq.current++;
      profilesFileUnwatch().catch(() => {});
    };
  }, []);

  // The latest state for the disk-change listener.
  const now = useRef({ file, saving, changes });
  now.current = { file, saving, changes };
  useEffect(
    () =>
      onProfilesFileChanged((sha256) => {
        const { file: loaded, saving: busy, changes: pending } = now.current;
        if (!loaded || busy || sha256 === loaded.sha256) return;
        if (pending === 0) read();
        else setDiskChanged(true);
      }),
    [],
  );

  const close = () => profilesEditorOpen.set(false);
  const requestClose = () => {
    if (saving || asking || conflict) return;
    if (changes > 0) setAsking({ kind: "close" });
    else close();
  };

  const save = (overwrite: boolean) => {
    if (!file || !ed || saving) return;
    setRejected(null);
    setConflict(null);
    setError(null);
    setSaved(false);
    setSaving(true);
    profilesFileSave(file, operations(ed), overwrite).then(
      (view) => {
        setSaving(false);
        setFile(view);
        setEd(edition(view));
        setEditor(null);
        setDiskChanged(false);
        setSaved(true);
      },
      (e: unknown) => {
        setSaving(false);
        const kind = errorKind(e);
        if (kind === "profilesFileRejected") setRejected(rejections(e));
        else if (kind === "profilesFileChanged") {
          const other = errorData(e).path;
          setConflict({ path: typeof other === "string" && other !== file.path ? other : null });
        } else setError(e);
      },
    );
  };

  const discard = () => {
    if (file) setEd(edition(file));
    setRejected(null);
    setError(null);
    setEditor(null);
    setAsking(null);
  };

  const locked = editor !== null || saving;
  const rejectedIds = new Set((rejected ?? []).map((r) => r.profile));
  const root = ed ? shownTable(ed, [], ed.base.root) : null;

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
              <Button size="sm" disabled={locked} onClick={() => ed && setEd(removeField(ed, table.path, f.key))}>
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
            onApply={(_, kind, typed, checked) => {
              setEd(setField(ed, table.path, f.key, typedValue(kind, typed, checked)));
              setEditor(null);
            }}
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
            onApply={(key, kind, typed, checked) => {
              setEd(setField(ed, table.path, key, typedValue(kind, typed, checked)));
              setEditor(null);
            }}
          />
        )}
        {adding === "addTable" && ed && (
          <TableEditor
            problem={(key) => keyProblem(table, key)}
            onCancel={() => setEditor(null)}
            onApply={(key) => {
              setEd(addTable(ed, table.path, key));
              setEditor(null);
            }}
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

  const footer = (
    <>
      <Button disabled={changes === 0 || saving} onClick={() => setAsking({ kind: "discard" })}>
        {text("drovikProfiles.discard")}
      </Button>
      <Button onClick={requestClose}>{text("drovikProfiles.close")}</Button>
      <Button variant="primary" busy={saving} disabled={changes === 0 || !file || saving} onClick={() => save(false)}>
        {text("drovikProfiles.save")}
      </Button>
    </>
  );

  return (
    <Dialog title={text("drovikProfiles.title")} onClose={requestClose} footer={footer} className="drovik-profiles">
      {!file && !loadError && <p className="tk-caption">{text("drovikProfiles.loading")}</p>}
      {loadError !== null && (
        <>
          <ErrorBlock error={loadError} />
          <Button onClick={read}>{text("drovikProfiles.tryAgain")}</Button>
        </>
      )}
      {file && <FileHeader path={file.path} saving={saving} changes={changes} diskChanged={diskChanged} />}
      {saved && <Alert tone="info">{text("drovikProfiles.saved")}</Alert>}
      {rejected && <RejectedBlock rejected={rejected} />}
      {error !== null && <ErrorBlock error={error} />}
      {root && <div className="drovik-profiles-tree">{renderTable(root)}</div>}
      {asking?.kind === "removeTable" && ed && (
        <Confirm
          title={text("drovikProfiles.removeTable.title", { path: pathText(asking.table.path) })}
          message={text("drovikProfiles.removeTable.body", subtreeCount(asking.table))}
          cancelLabel={text("drovikProfiles.cancel")}
          confirmLabel={text("drovikProfiles.removeTable")}
          destructive
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            setEd(removeTable(ed, asking.table.path));
            setAsking(null);
          }}
        />
      )}
      {(asking?.kind === "discard" || asking?.kind === "close") && (
        <Confirm
          title={text("drovikProfiles.closeConfirm", { n: changes })}
          message=""
          cancelLabel={text("drovikProfiles.keepEditing")}
          confirmLabel={text(asking.kind === "discard" ? "drovikProfiles.discard" : "drovikProfiles.discardAndClose")}
          destructive
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            if (asking.kind === "close") close();
            else discard();
          }}
        />
      )}
      {conflict && file && (
        <ConflictDialog
          otherPath={conflict.path}
          filePath={file.path}
          onCancel={() => setConflict(null)}
          onReload={() => {
            setConflict(null);
            read();
          }}
          onOverwrite={() => {
            setConflict(null);
            save(true);
          }}
        />
      )}
    </Dialog>
  );
}

// The file's path, its unsaved changes (or the engine checking them) and whether it changed on disk.
function FileHeader({
  path,
  saving,
  changes,
  diskChanged,
}: {
  path: string;
  saving: boolean;
  changes: number;
  diskChanged: boolean;
}) {
  return (
    <header className="drovik-profiles-header">
      <code>{path}</code>{" "}
      <span className="tk-caption">
        {saving ? text("drovikProfiles.validating") : text("drovikProfiles.unsaved", { n: changes })}
      </span>
      {diskChanged && changes > 0 && <Alert tone="warning">{text("drovikProfiles.diskChanged")}</Alert>}
    </header>
  );
}

// What the engine refused of a save: each profile with its exit code and what it wrote.
function RejectedBlock({ rejected }: { rejected: readonly Rejection[] }) {
  return (
    <Alert tone="error" selectable>
      <p>{text("drovikProfiles.rejected", { n: rejected.length })}</p>
      <ul>
        {rejected.map((r) => (
          <li key={r.profile}>
            <code>{r.profile}</code> {text("drovikProfiles.rejected.code", { code: String(r.code ?? "") })}
            <pre className="drovik-profiles-stderr">{r.stderr}</pre>
          </li>
        ))}
      </ul>
    </Alert>
  );
}

// The file changed on disk since it was read (or another file holds the profiles now): reload it,
// or overwrite it when it is the same file.
function ConflictDialog({
  otherPath,
  filePath,
  onCancel,
  onReload,
  onOverwrite,
}: {
  otherPath: string | null;
  filePath: string;
  onCancel: () => void;
  onReload: () => void;
  onOverwrite: () => void;
}) {
  return (
    <Dialog
      role="alertdialog"
      title={text("drovikProfiles.conflict.title")}
      onClose={onCancel}
      footer={
        <>
          <Button autoFocus onClick={onCancel}>
            {text("drovikProfiles.cancel")}
          </Button>
          <Button onClick={onReload}>{text("drovikProfiles.conflict.reload")}</Button>
          {!otherPath && (
            <Button variant="destructive" onClick={onOverwrite}>
              {text("drovikProfiles.conflict.overwrite")}
            </Button>
          )}
        </>
      }
    >
      <p>{text("drovikProfiles.conflict.title")}</p>
      {otherPath && <p>{text("drovikProfiles.conflict.otherFile", { path: otherPath, was: filePath })}</p>}
    </Dialog>
  );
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
