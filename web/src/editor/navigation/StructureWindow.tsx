// The Structure tool window: the outline of the active editor's document, kept current while it is
// edited; a row moves the caret to its entry. The File Structure popup lists the same entries in the
// chooser, filtered as typed.
import { useState } from "react";
import { orAbsent } from "../../floor/drops";
import { pause, useRead } from "../../floor/useLoad";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { Store, useStore } from "../../state";
import { modelById } from "../manager";
import { activeEditor } from "../service";
import { useSettledValue } from "../settled";
import { hint, revealAt } from "../lsp/navigation";
import { openChooser } from "./Chooser";
import { flatten, type FlatEntry } from "./structure";

export function StructureWindow() {
  const active = useStore(activeEditor);
  const doc = active?.ctx.doc ?? null;
  const model = doc !== null ? modelById(doc) : null;
  // Asked again once typing pauses, without drawing the window at every keystroke.
  const version = useSettledValue(model?.textVersion ?? NO_VERSION, 300);
  const [rows, setRows] = useState<FlatEntry[] | null>(null);
  useRead(
    (signal) => {
      if (doc === null) {
        setRows(null);
        return null;
      }
      return pause(0, signal).then(() =>
        docOutline(doc).catch((e: unknown) => {
          // Told even when a newer read has begun: the back end refused this one.
          logFailure(`the structure of ${modelById(doc)?.path ?? `document ${doc}`} could not be read`, e);
          throw e;
        }),
      );
    },
    (o) => setRows(flatten(o)),
    () => setRows([]),
    [doc, version],
  );
  const label = text("editor.structure.title");
  if (!active) return <p className="editor-usages">{text("editor.structure.noFile")}</p>;
  if (active.ctx.large) return <p className="editor-usages">{text("editor.structure.large")}</p>;
  return (
    <section className="editor-usages" aria-label={label}>
      {rows === null ? (
        <p role="status">{text("editor.navigation.hierarchy.loading")}</p>
      ) : rows.length === 0 ? (
        <p>{text("editor.structure.none")}</p>
      ) : (
        <div role="tree" aria-label={label}>
          {rows.map((r, i) => (
            <div
              key={i}
              role="treeitem"
              aria-level={r.depth + 1}
              aria-selected={false}
              tabIndex={0}
              className="editor-problems-row"
              style={{ paddingLeft: `${r.depth * 16 + 4}px` }}
              onClick={() => {
                const s = r.entry.selectionRange.start;
                revealAt(active.view, s.line, s.col);
                active.view.focus();
              }}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                const s = r.entry.selectionRange.start;
                revealAt(active.view, s.line, s.col);
                active.view.focus();
              }}
            >
              {r.entry.name} <span className="editor-problems-pos">{r.entry.kind}</span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

const NO_VERSION = new Store(0);

export async function openFileStructure(): Promise<void> {
  const a = activeEditor.get();
  if (!a) return;
  const flat = flatten(await docOutline(a.ctx.doc).catch(orAbsent([])));
  if (flat.length === 0) return hint(text("editor.navigation.noStructure"));
  openChooser({
    title: text("editor.structure.popup", { name: a.ctx.path.split("/").pop() ?? "" }),
    rows: flat.map((f) => ({
      label: `${"\u2003".repeat(f.depth)}${f.entry.name}`,
      detail: f.entry.kind,
      open: () => {
        const s = f.entry.selectionRange.start;
        revealAt(a.view, s.line, s.col);
        a.view.focus();
      },
    })),
  });
}
