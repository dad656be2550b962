// The editor's dialogs: Go to Line, Go to File, the unsaved-changes question and the read-only
// attribute question.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Button, Confirm, Dialog } from "../components";
import { errorText } from "../ipc";
import { text } from "../i18n";
import { Store, useStore } from "../state";
import { fsList } from "./api";
import { activeThreadId, openInEditor, parseLineColumn, threadRoots, unsavedQuestion } from "./area";
import { activeEditor } from "./service";

export type EditorDialog =
  | { kind: "goToLine" }
  | { kind: "goToFile" }
  | { kind: "writable"; name: string; writable: boolean; run(): void }
  | null;

export const editorDialog = new Store<EditorDialog>(null);

export function GoToLineDialog() {
  const dialog = useStore(editorDialog);
  const [value, setValue] = useState("");
  const [invalid, setInvalid] = useState(false);
  const editor = activeEditor.get();
  useEffect(() => {
    setValue("");
    setInvalid(false);
  }, [dialog?.kind]);
  if (dialog?.kind !== "goToLine" || !editor) return null;
  const doc = editor.view.state.doc;
  const close = () => {
    editorDialog.set(null);
    editor.view.focus();
  };
  const go = () => {
    const parsed = parseLineColumn(value);
    if (!parsed) {
      setInvalid(true);
      return;
    }
    const line = doc.line(Math.max(1, Math.min(doc.lines, parsed.line)));
    const col = Math.max(1, Math.min(line.length + 1, parsed.col ?? 1));
    const at = line.from + col - 1;
    editorDialog.set(null);
    editor.view.dispatch({ selection: { anchor: at }, scrollIntoView: true, userEvent: "select.reveal" });
    editor.view.focus();
  };
  return (
    <Dialog title={text("editor.goToLine.title")} onClose={close}>
      <label className="editor-dialog-field">
        {text("editor.goToLine.label", { max: doc.lines })}
        <input
          autoFocus
          className="tk-input"
          placeholder={text("editor.goToLine.placeholder")}
          value={value}
          onChange={(e) => {
            setValue(e.target.value);
            setInvalid(false);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              go();
            }
          }}
        />
      </label>
      {invalid && <div role="alert">{text("editor.goToLine.invalid")}</div>}
    </Dialog>
  );
}

export const LIST_LIMIT = 5000;
const RESULTS = 50;

// Every file under the thread's roots, breadth first, at most LIST_LIMIT entries.
async function walkRoots(threadId: string): Promise<{ files: { root: string; path: string }[]; limited: boolean }> {
  const files: { root: string; path: string }[] = [];
  let seen = 0;
  for (const root of threadRoots(threadId)) {
    const queue = [""];
    while (queue.length > 0 && seen < LIST_LIMIT) {
      const folder = queue.shift()!;
      const entries = await fsList(threadId, root, folder === "" ? "." : folder);
      for (const e of entries) {
        if (++seen > LIST_LIMIT) break;
        if (e.isDir) {
          if (e.name !== ".git") queue.push(e.path);
        } else files.push({ root, path: e.path });
      }
    }
  }
  return { files, limited: seen >= LIST_LIMIT };
}

// A subsequence match of the query over the path; a lower score is better, -1 when none.
export function matchScore(query: string, path: string): number {
  const q = query.replace(/\s+/g, "").toLowerCase();
  if (q === "") return 0;
  const p = path.toLowerCase();
  const name = p.slice(p.lastIndexOf("/") + 1);
  if (name.startsWith(q)) return 0;
  if (name.includes(q)) return 1;
  if (p.includes(q)) return 2;
  let at = 0;
  for (const ch of q) {
    at = p.indexOf(ch, at);
    if (at < 0) return -1;
    at++;
  }
  return 3;
}

export function GoToFileDialog() {
  const dialog = useStore(editorDialog);
  const [query, setQuery] = useState("");
  const [listing, setListing] = useState<{ files: { root: string; path: string }[]; limited: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const threadId = activeThreadId();
  const open = dialog?.kind === "goToFile";
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!open || !threadId) return;
    let gone = false;
    setQuery("");
    setListing(null);
    setError(null);
    walkRoots(threadId).then(
      (l) => !gone && setListing(l),
      (e: unknown) => !gone && setError(text("editor.goToFile.failed", { error: errorText(e) })),
    );
    return () => {
      gone = true;
    };
  }, [open, threadId]);
  const results = useMemo(() => {
    if (!listing) return [];
    return listing.files
      .map((f) => ({ f, score: matchScore(query, f.path) }))
      .filter((r) => r.score >= 0)
      .sort((a, b) => a.score - b.score || a.f.path.length - b.f.path.length || a.f.path.localeCompare(b.f.path))
      .slice(0, RESULTS)
      .map((r) => r.f);
  }, [listing, query]);
  if (!open || !threadId) return null;
  const close = () => editorDialog.set(null);
  const choose = (f: { root: string; path: string }) => {
    close();
    openInEditor(threadId, f.root, f.path, { explicit: true });
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") setSelected((s) => Math.min(results.length - 1, s + 1));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(0, s - 1));
    else if (e.key === "Enter" && results[selected]) choose(results[selected]);
    else return;
    e.preventDefault();
  };
  return (
    <Dialog title={text("editor.goToFile.title")} onClose={close} width={560}>
      <label className="editor-dialog-field">
        {text("editor.goToFile.label")}
        <input
          autoFocus
          className="tk-input"
          placeholder={text("editor.goToFile.placeholder")}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKey}
        />
      </label>
      {error ? (
        <div role="alert">{error}</div>
      ) : !listing ? (
        <div>{text("editor.goToFile.loading")}</div>
      ) : results.length === 0 ? (
        <div>{text("editor.goToFile.none")}</div>
      ) : (
        <ul className="editor-file-list" role="listbox" aria-label={text("editor.goToFile.results")} ref={list}>
          {results.map((f, i) => (
            <li
              key={`${f.root} ${f.path}`}
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              onClick={() => choose(f)}
            >
              {f.path}
            </li>
          ))}
        </ul>
      )}
      {listing?.limited && (
        <div className="editor-dialog-note">{text("editor.goToFile.limited", { n: LIST_LIMIT })}</div>
      )}
    </Dialog>
  );
}

export function UnsavedDialog() {
  const q = useStore(unsavedQuestion);
  if (!q) return null;
  return (
    <Dialog
      title={text("editor.unsaved.title")}
      onClose={() => q.answer("cancel")}
      footer={
        <div className="tk-confirm-actions">
          <Button onClick={() => q.answer("cancel")}>{text("common.cancel")}</Button>
          <Button variant="destructive" onClick={() => q.answer("discard")}>
            {text("editor.unsaved.discard")}
          </Button>
          <Button variant="primary" onClick={() => q.answer("save")}>
            {text("editor.unsaved.save")}
          </Button>
        </div>
      }
    >
      <p>{text("editor.unsaved.message")}</p>
      <ul>
        {q.documents.map((d) => (
          <li key={d.path}>
            {d.path}
            {d.conflict ? ` (${text("editor.unsaved.conflict")})` : ""}
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

export function WritableDialog() {
  const dialog = useStore(editorDialog);
  if (dialog?.kind !== "writable") return null;
  const close = () => editorDialog.set(null);
  return (
    <Confirm
      title={text(dialog.writable ? "editor.readOnly.makeWritable" : "editor.readOnly.makeReadOnly")}
      message={text(dialog.writable ? "editor.readOnly.askWritable" : "editor.readOnly.askReadOnly", {
        name: dialog.name,
      })}
      confirmLabel={text(dialog.writable ? "editor.readOnly.confirmWritable" : "editor.readOnly.confirmReadOnly")}
      onCancel={close}
      onConfirm={() => {
        close();
        dialog.run();
      }}
    />
  );
}
