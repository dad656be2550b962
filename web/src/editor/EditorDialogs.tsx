// The editor's dialogs: Go to Line, the unsaved-changes question and the read-only attribute
// question, and the filter Recent Files matches paths with.
import { useEffect, useState } from "react";
import { Button, Confirm, Dialog } from "../components";
import { isSubsequence } from "../floor/subsequence";
import { text } from "../i18n";
import { Store, useStore } from "../state";
import { parseLineColumn, unsavedQuestion } from "./area";
import { activeEditor } from "./service";
import { useFocusAfterDialog } from "./focusAfterDialog";

type EditorDialog = { kind: "goToLine" } | { kind: "writable"; name: string; writable: boolean; run(): void } | null;

export const editorDialog = new Store<EditorDialog>(null);

export function GoToLineDialog() {
  const dialog = useStore(editorDialog);
  const [value, setValue] = useState("");
  const [invalid, setInvalid] = useState(false);
  const editor = activeEditor.get();
  const focusAfter = useFocusAfterDialog(dialog?.kind === "goToLine");
  useEffect(() => {
    setValue("");
    setInvalid(false);
  }, [dialog?.kind]);
  if (dialog?.kind !== "goToLine" || !editor) return null;
  const doc = editor.view.state.doc;
  const close = () => {
    focusAfter(editor.view);
    editorDialog.set(null);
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
    focusAfter(editor.view);
    editorDialog.set(null);
    editor.view.dispatch({ selection: { anchor: at }, scrollIntoView: true, userEvent: "select.reveal" });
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

// A subsequence match of the query over the path; a lower score is better, -1 when none.
export function matchScore(query: string, path: string): number {
  const q = query.replace(/\s+/g, "").toLowerCase();
  if (q === "") return 0;
  const p = path.toLowerCase();
  const name = p.slice(p.lastIndexOf("/") + 1);
  if (name.startsWith(q)) return 0;
  if (name.includes(q)) return 1;
  if (p.includes(q)) return 2;
  return isSubsequence(q, p, { matchCase: true }) ? 3 : -1;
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
