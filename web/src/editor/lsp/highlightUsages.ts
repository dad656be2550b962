// Highlight Usages in File: the usages of the symbol at the caret kept marked until the action is
// run on one of them again or Escape; the next and previous marked usage at the same offset.
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { shownChord } from "../../keymap/api";
import { activeEditor } from "../service";
import { contextOfView } from "./context";
import { serverOccurrences, syntaxOccurrences, type Occurrence } from "./occurrences";

// Each run adds a group of marks; a group goes when the action runs inside it.
interface Groups {
  list: DecorationSet[];
}

const addGroup = StateEffect.define<DecorationSet>();
const dropGroup = StateEffect.define<number | "all">();
const mark = (kind: Occurrence["kind"]) => Decoration.mark({ class: `cm-lsp-usage cm-lsp-usage-${kind}` });

const groupsField = StateField.define<Groups>({
  create: () => ({ list: [] }),
  update(value, tr) {
    let list = tr.docChanged ? value.list.map((g) => g.map(tr.changes)) : value.list;
    for (const e of tr.effects) {
      if (e.is(addGroup)) list = [...list, e.value];
      else if (e.is(dropGroup)) list = e.value === "all" ? [] : list.filter((_, i) => i !== e.value);
    }
    return list === value.list ? value : { list };
  },
  provide: (f) => EditorView.decorations.computeN([f], (state) => state.field(f).list),
});

const groupAt = (groups: Groups, pos: number) =>
  groups.list.findIndex((g) => {
    let inside = false;
    g.between(pos, pos, () => {
      inside = true;
      return false;
    });
    return inside;
  });

// Bumped by Escape and by each new run: an answer that comes after either is not shown (Escape takes
// away what was asked too, and only the newest run of the action marks).
const asked = new WeakMap<EditorView, number>();
const bump = (view: EditorView) => {
  const n = (asked.get(view) ?? 0) + 1;
  asked.set(view, n);
  return n;
};

export function highlightUsagesExtensions(): Extension {
  return [
    groupsField,
    keymap.of([
      {
        key: "Escape",
        run: (view) => {
          bump(view);
          if (!view.state.field(groupsField, false)?.list.length) return false;
          view.dispatch({ effects: dropGroup.of("all") });
          return true;
        },
      },
    ]),
  ];
}

const IDENT = /[\w$\u00a1-\uffff]/;

export async function highlightUsagesInFile(): Promise<void> {
  const a = activeEditor.get();
  if (!a) return;
  if (a.ctx.large) return showMessage(text("editor.navigation.large"));
  const view = a.view;
  const lc = contextOfView(view);
  const groups = view.state.field(groupsField, false);
  if (!lc || !groups) return;
  const head = view.state.selection.main.head;
  const inside = groupAt(groups, head);
  if (inside >= 0) {
    view.dispatch({ effects: dropGroup.of(inside) });
    return;
  }
  const state = view.state;
  const run = bump(view);
  const found = lc.ready
    ? await serverOccurrences(lc, view, head, "highlightUsages")
    : await syntaxOccurrences(lc, state, head);
  if (view.state.doc !== state.doc || asked.get(view) !== run) return;
  if (!found || found.length === 0) return showMessage(text("lsp.usages.none"));
  const line = state.doc.lineAt(head);
  let from = head;
  let to = head;
  while (from > line.from && IDENT.test(line.text[from - 1 - line.from])) from--;
  while (to < line.to && IDENT.test(line.text[to - line.from])) to++;
  const at = found.find((o) => o.from <= head && head <= o.to);
  const name = at ? state.sliceDoc(at.from, at.to) : state.sliceDoc(from, to);
  view.dispatch({
    effects: addGroup.of(
      Decoration.set(
        found.map((o) => mark(o.kind).range(o.from, o.to)),
        true,
      ),
    ),
  });
  const keys = shownChord("HighlightUsagesInFile");
  const count = String(found.length);
  const one = found.length === 1;
  const key = keys
    ? one
      ? "lsp.usages.found.one"
      : "lsp.usages.found.other"
    : one
      ? "lsp.usages.foundNoKey.one"
      : "lsp.usages.foundNoKey.other";
  showMessage(text(key, { count, name, keys: keys ?? "" }));
}

// The caret to the same offset within the next (or previous) marked usage, round the end.
export function stepUsage(by: 1 | -1): void {
  const a = activeEditor.get();
  if (!a) return;
  const view = a.view;
  const groups = view.state.field(groupsField, false);
  if (!groups || groups.list.length === 0) return;
  const head = view.state.selection.main.head;
  const ranges: { from: number; to: number }[] = [];
  for (const g of groups.list) g.between(0, view.state.doc.length, (from, to) => void ranges.push({ from, to }));
  ranges.sort((x, y) => x.from - y.from);
  const current = ranges.findIndex((r) => r.from <= head && head <= r.to);
  const offset = current >= 0 ? head - ranges[current].from : 0;
  let next: number;
  if (current >= 0) next = (current + by + ranges.length) % ranges.length;
  else {
    const after = ranges.findIndex((r) => r.from > head);
    next =
      by === 1 ? (after >= 0 ? after : 0) : ((after >= 0 ? after : ranges.length) - 1 + ranges.length) % ranges.length;
  }
  const r = ranges[next];
  const pos = Math.min(r.to, r.from + offset);
  view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: "center" }) });
}
