// The editor's status-bar widgets, shown while an editor is active: caret, line separator, encoding,
// indentation and the read-only attribute.
import type { MouseEvent } from "react";
import { openPopup } from "../floor/dialogs";
import { menuItem } from "../floor/menus";
import { notifyWindow, showFailure } from "../floor/notifications";
import { errorText } from "../ipc";
import { text } from "../i18n";
import { Store, useStore } from "../state";
import { fsSetWritable, type OpenAnswer } from "./api";
import type { DocumentModel } from "./document";
import { editorDialog } from "./EditorDialogs";
import { modelById } from "./manager";
import { activeEditor } from "./service";
import { caret } from "./slots";

const ENCODINGS = ["UTF-8", "UTF-16LE", "UTF-16BE", "ISO-8859-1", "windows-1252"];
const LINE_ENDINGS: OpenAnswer["lineEnding"][] = ["lf", "crlf", "cr"];

function useActiveModel(): DocumentModel | null {
  const a = useStore(activeEditor);
  const model = a ? modelById(a.ctx.doc) : null;
  useStore(model?.meta ?? emptyMeta);
  return model && !model.closed ? model : null;
}

const emptyMeta = new Store<null>(null);

function popupAt(e: MouseEvent, items: ReturnType<typeof menuItem>[], label?: string): void {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  openPopup({ x: r.left, y: r.top, items, anchor: e.currentTarget as HTMLElement, label });
}

export function CaretItem() {
  const model = useActiveModel();
  const c = useStore(caret);
  if (!model || !c) return null;
  return (
    <span className="frame-status-item" data-tooltip={text("editor.status.label")}>
      {text("editor.status.position", { line: c.line + 1, col: c.col + 1 })}
    </span>
  );
}

// A widget that shows the current choice and offers the others in a menu, the current one disabled.
function ChoiceItem<T extends string>({
  label,
  menuLabel,
  now,
  choices,
  shown,
  choose,
}: {
  label: string;
  menuLabel: string;
  now: T;
  choices: readonly T[];
  shown: (choice: T) => string;
  choose: (choice: T) => Promise<void>;
}) {
  const same = (c: T) => c.toLowerCase() === now.toLowerCase();
  return (
    <button
      type="button"
      className="frame-status-item frame-status-button"
      aria-label={label}
      onClick={(e) =>
        popupAt(
          e,
          choices.map((c) =>
            menuItem(`editor.choice.${c}`, shown(c), () => void choose(c).catch(showFailure), { disabled: same(c) }),
          ),
          menuLabel,
        )
      }
    >
      {shown(now)}
    </button>
  );
}

export function LineEndingItem() {
  const model = useActiveModel();
  if (!model) return null;
  return (
    <ChoiceItem
      label={text("editor.status.changeLineEnding")}
      menuLabel={text("editor.status.lineEnding")}
      now={model.getMeta().lineEnding}
      choices={LINE_ENDINGS}
      shown={(le) => le.toUpperCase()}
      choose={(le) => model.setLineEnding(le)}
    />
  );
}

export function EncodingItem() {
  const model = useActiveModel();
  if (!model) return null;
  return (
    <ChoiceItem
      label={text("editor.status.changeEncoding")}
      menuLabel={text("editor.status.encoding")}
      now={model.getMeta().encoding}
      choices={ENCODINGS}
      shown={(enc) => enc}
      choose={(enc) => model.setEncoding(enc)}
    />
  );
}

export function IndentItem() {
  const model = useActiveModel();
  if (!model) return null;
  const { tabSize, insertSpaces } = model.getMeta().indent;
  return (
    <span className="frame-status-item">
      {text(insertSpaces ? "editor.status.indentSpaces" : "editor.status.indentTabs", { n: tabSize })}
    </span>
  );
}

// Asks, then sets the file's read-only attribute through the back end and applies the answer.
export function changeWritable(model: DocumentModel, writable: boolean): void {
  const ctx = model.ctx();
  const name = model.name();
  editorDialog.set({
    kind: "writable",
    name,
    writable,
    run: () => {
      const root = ctx.root.replace(/\/+$/, "");
      const rel = ctx.path.startsWith(`${root}/`) ? ctx.path.slice(root.length + 1) : ctx.path;
      fsSetWritable(ctx.threadId, ctx.root, rel, writable).then(
        (readOnly) => model.setReadOnly(readOnly),
        (e: unknown) =>
          notifyWindow({
            level: "error",
            title: text(writable ? "editor.readOnly.cannotWritable" : "editor.readOnly.cannotReadOnly", { name }),
            body: errorText(e),
          }),
      );
    },
  });
}

export function ReadOnlyItem() {
  const model = useActiveModel();
  if (!model) return null;
  const meta = model.getMeta();
  // A thread being deleted keeps its files as they are until its deletion ends.
  const changeable =
    !model.virtual &&
    !meta.closedForDeletion &&
    meta.banner !== "binary" &&
    meta.banner !== "tooLarge" &&
    meta.banner !== "library";
  if (!meta.readOnly)
    return changeable ? (
      <button
        type="button"
        className="frame-status-item frame-status-button"
        aria-label={text("editor.readOnly.makeReadOnly")}
        onClick={() => changeWritable(model, false)}
      >
        🔓
      </button>
    ) : null;
  return (
    <span className="frame-status-item">
      {text("editor.status.readOnly")}
      {changeable && (
        <button type="button" className="frame-status-button" onClick={() => changeWritable(model, true)}>
          {text("editor.readOnly.makeWritable")}
        </button>
      )}
    </span>
  );
}
