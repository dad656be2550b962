// The dialogs of refactoring: the preview of a workspace edit, the problem an edit ran into, the
// Rename question, the usages Safe Delete found, Reformat File, and the form a server command asks
// to be filled in.
import { useEffect, useState } from "react";
import { Button, Checkbox, Dialog, Fieldset, Radio } from "../../components";
import { countText, text } from "../../i18n";
import { useStore } from "../../state";
import { activeThreadId, openInEditor, threadRoots } from "../area";
import { previewRequest, problem, type PreparedFile } from "./apply";
import { reformatFileRequest } from "./format";
import { renameClashRequest, renameRequest } from "./rename";
import { safeDeleteRequest } from "./safeDelete";
import { commandFormRequest, type FormAnswer } from "./serverActions";

const plural = (key: string, count: number) =>
  text(`${key}.${count === 1 ? "one" : "other"}`, { count: String(count) });

const linesOf = (s: string) => (s === "" ? [] : s.replace(/\n$/, "").split("\n"));

function openFile(path: string) {
  const threadId = activeThreadId();
  if (!threadId) return;
  const root = threadRoots(threadId).find((r) => path.startsWith(`${r.replace(/\/+$/, "")}/`));
  if (root) openInEditor(threadId, root, path.slice(root.replace(/\/+$/, "").length + 1));
}

function FilePreview({ file }: { file: PreparedFile }) {
  return (
    <section className="refactor-preview-file" aria-label={file.path}>
      <header>
        <strong>{file.path}</strong> <Button onClick={() => openFile(file.path)}>{text("editor.edit.open")}</Button>
      </header>
      {file.changes.map((c, i) => (
        <div key={i} className="refactor-preview-hunk">
          <div>
            {text("editor.edit.at", {
              line: String(c.range.start.line + 1),
              column: String(c.range.start.character + 1),
            })}
          </div>
          {linesOf(c.oldText).map((l, j) => (
            <pre key={`r${j}`} className="refactor-removed" title={text("editor.edit.row.removed")}>
              - {l}
            </pre>
          ))}
          {linesOf(c.newText).map((l, j) => (
            <pre key={`a${j}`} className="refactor-added" title={text("editor.edit.row.added")}>
              + {l}
            </pre>
          ))}
        </div>
      ))}
    </section>
  );
}

export function EditPreviewDialog() {
  const request = useStore(previewRequest);
  if (!request) return null;
  const files = request.prepared.files;
  const changes = files.reduce((n, f) => n + f.changes.length, 0);
  return (
    <Dialog
      title={text("editor.edit.previewTitle", { title: request.title })}
      onClose={() => request.answer(false)}
      id="editor.refactor.preview"
      resizable
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer(false)}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" onClick={() => request.answer(true)}>
            {text("editor.edit.apply")}
          </Button>
        </div>
      }
    >
      <p>
        {text("editor.edit.summary", {
          changes: plural("editor.edit.changes", changes),
          files: plural("editor.edit.files", files.length),
        })}
      </p>
      {files.map((f) => (
        <FilePreview key={f.path} file={f} />
      ))}
    </Dialog>
  );
}

export function EditProblemDialog() {
  const p = useStore(problem);
  if (!p) return null;
  const close = () => problem.set(null);
  return (
    <Dialog
      title={p.title}
      role="alertdialog"
      onClose={close}
      footer={
        <div className="tk-confirm-actions">
          <Button variant="primary" onClick={close}>
            {text("editor.edit.close")}
          </Button>
        </div>
      }
    >
      <p style={{ whiteSpace: "pre-wrap" }}>{p.message}</p>
    </Dialog>
  );
}

export function RenameDialog() {
  const request = useStore(renameRequest);
  const [name, setName] = useState("");
  useEffect(() => setName(request?.name ?? ""), [request]);
  if (!request) return null;
  const confirm = () => {
    if (name.trim()) request.answer(name);
  };
  return (
    <Dialog
      title={text("editor.rename.title")}
      onClose={() => request.answer(null)}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer(null)}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" disabled={!name.trim()} onClick={confirm}>
            {text("editor.rename.apply")}
          </Button>
        </div>
      }
    >
      <label className="editor-dialog-field">
        {text("editor.rename.newName")}
        <input
          autoFocus
          className="tk-input"
          value={name}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              confirm();
            }
          }}
        />
      </label>
    </Dialog>
  );
}

export function SafeDeleteDialog() {
  const request = useStore(safeDeleteRequest);
  if (!request) return null;
  return (
    <Dialog
      title={text("editor.safeDelete.title")}
      role="alertdialog"
      onClose={() => request.answer("cancel")}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer("cancel")}>{text("editor.safeDelete.cancel")}</Button>
          <Button onClick={() => request.answer("view")}>{text("editor.safeDelete.view")}</Button>
          <Button variant="primary" onClick={() => request.answer("delete")}>
            {text("editor.safeDelete.deleteAnyway")}
          </Button>
        </div>
      }
    >
      <p>{countText("editor.safeDelete.usagesDetected", request.count, { name: request.name })}</p>
    </Dialog>
  );
}

export function ReformatFileDialog() {
  const request = useStore(reformatFileRequest);
  const [scope, setScope] = useState<"file" | "selection">("file");
  const [optimizeImports, setOptimizeImports] = useState(false);
  useEffect(() => {
    setScope("file");
    setOptimizeImports(false);
  }, [request]);
  if (!request) return null;
  return (
    <Dialog
      title={text("editor.reformatFile.title")}
      onClose={() => request.answer(null)}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer(null)}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" onClick={() => request.answer({ scope, optimizeImports })}>
            {text("editor.reformatFile.run")}
          </Button>
        </div>
      }
    >
      <Fieldset legend={text("editor.reformatFile.scope")}>
        <Radio
          name="reformat-scope"
          label={text("editor.reformatFile.scope.file")}
          checked={scope === "file"}
          onChange={() => setScope("file")}
        />
        <Radio
          name="reformat-scope"
          label={text("editor.reformatFile.scope.selection")}
          checked={scope === "selection"}
          disabled={!request.hasSelection}
          onChange={() => setScope("selection")}
        />
      </Fieldset>
      <Checkbox
        label={text("editor.reformatFile.optimizeImports")}
        checked={optimizeImports}
        onChange={(e) => setOptimizeImports(e.target.checked)}
      />
    </Dialog>
  );
}

export function RenameClashDialog() {
  const request = useStore(renameClashRequest);
  if (!request) return null;
  return (
    <Dialog
      title={text("editor.rename.title")}
      role="alertdialog"
      onClose={() => request.answer(false)}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer(false)}>{text("editor.syntaxFallback.renameCancel")}</Button>
          <Button variant="primary" onClick={() => request.answer(true)}>
            {text("editor.syntaxFallback.renameAnyway")}
          </Button>
        </div>
      }
    >
      <p>{request.message}</p>
    </Dialog>
  );
}

// The fields as the server gives them: its description as the label, its answer or default as the
// value, its error under the field.
export function CommandFormDialog() {
  const request = useStore(commandFormRequest);
  const [values, setValues] = useState<Record<string, string>>({});
  useEffect(() => {
    const given = new Map((request?.answers ?? []).map((a) => [a.id, a.value]));
    setValues(Object.fromEntries((request?.fields ?? []).map((f) => [f.id, given.get(f.id) ?? f.default ?? ""])));
  }, [request]);
  if (!request) return null;
  const missing = request.fields.some((f) => f.required && (values[f.id] ?? "") === "");
  const submit = () => {
    if (missing) return;
    request.answer(request.fields.map((f): FormAnswer => ({ id: f.id, value: values[f.id] ?? "" })));
  };
  return (
    <Dialog
      title={request.title}
      onClose={() => request.answer(null)}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => request.answer(null)}>{text("editor.edit.cancel")}</Button>
          <Button variant="primary" disabled={missing} onClick={submit}>
            {text("editor.form.apply")}
          </Button>
        </div>
      }
    >
      {request.fields.map((f, i) => (
        <label key={f.id} className="editor-dialog-field">
          {f.description || f.id}
          <input
            autoFocus={i === 0}
            className="tk-input"
            required={f.required}
            aria-invalid={f.error ? true : undefined}
            value={values[f.id] ?? ""}
            onChange={(e) => {
              const value = e.target.value;
              setValues((v) => ({ ...v, [f.id]: value }));
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
          {f.error ? <span role="alert">{f.error}</span> : null}
        </label>
      ))}
    </Dialog>
  );
}
