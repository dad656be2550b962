// Show Usages (the popup of the same search as Find Usages) and Highlight Usages in File (the
// server's highlights of the symbol at the caret kept as marks, the caret moved between them).
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import { text } from "../../i18n";
import { shownChord } from "../../keymap/api";
import { lspDocumentHighlights } from "../lsp/api";
import { positionAt } from "../lsp/context";
import { offsetAt } from "../lsp/diagnostics";
import { chooserTitle, focused, goTo, hint, pinEntries, revealAt, searchUsages, wordAt } from "../lsp/navigation";
import { openChooser } from "./Chooser";
import { fileOf } from "../lsp/context";
import { activeEditor } from "../service";

export async function showUsages(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name ?? "";
  const found = await searchUsages(view, lc, positionAt(view.state.doc, head));
  if (!found) return;
  const { entries } = found;
  if (entries.length === 0) return hint(text("editor.usages.noneOf", { name }));
  if (entries.length === 1) {
    goTo(view, lc, entries[0].target);
    return hint(text("editor.usages.onlyOne"));
  }
  const here = fileOf(lc.ctx);
  openChooser({
    title: chooserTitle("usages", name, entries.length),
    rows: entries.map((e) => ({
      label: `${e.target.path.split("/").pop()}:${e.target.line + 1}`,
      detail: e.text,
      access: e.access ?? "read",
      open: () => goTo(view, lc, e.target),
    })),
    accessFilter: true,
    pin: () => pinEntries(lc.ctx.threadId, "usages", name, entries),
    pinLabel: text("editor.usages.openInFindWindow"),
    preview: (i) => {
      const e = entries[i];
      if (!e) return null;
      if (e.target.root === here.root && e.target.path === here.path)
        return view.state.doc.line(e.target.line + 1).text;
      return e.text;
    },
  });
}

const usageMark = Decoration.mark({ class: "cm-lsp-usage-highlight" });
const setHighlights = StateEffect.define<{ ranges: { from: number; to: number }[] } | null>();

export const highlightedUsages = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let v = tr.docChanged ? value.map(tr.changes) : value;
    for (const e of tr.effects)
      if (e.is(setHighlights))
        v = e.value
          ? Decoration.set(
              e.value.ranges.map((r) => usageMark.range(r.from, r.to)),
              true,
            )
          : Decoration.none;
    return v;
  },
  provide: (f) => EditorView.decorations.from(f),
});

function marksOf(view: EditorView): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  const set = view.state.field(highlightedUsages, false);
  set?.between(0, view.state.doc.length, (from, to) => void out.push({ from, to }));
  return out;
}

// Escape takes every kept highlight away.
export function highlightUsagesExtension(): Extension {
  return [
    highlightedUsages,
    keymap.of([
      {
        key: "Escape",
        run: (view) => {
          if (marksOf(view).length === 0) return false;
          view.dispatch({ effects: setHighlights.of(null) });
          return true;
        },
      },
    ]),
  ];
}

export async function highlightUsagesInFile(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const marks = marksOf(view);
  if (marks.some((m) => m.from <= head && head <= m.to)) {
    view.dispatch({ effects: setHighlights.of(null) });
    return;
  }
  const answer = await lc.ask(view, "occurrences", () =>
    lspDocumentHighlights(lc.docRef, positionAt(view.state.doc, head)),
  );
  if (answer === null) return;
  const doc = view.state.doc;
  const ranges = answer
    .map((h) => ({ from: offsetAt(doc, h.range.start), to: offsetAt(doc, h.range.end) }))
    .filter((r) => r.from < r.to)
    .sort((a, b) => a.from - b.from);
  if (ranges.length === 0) return hint(text("editor.usages.highlight.none"));
  view.dispatch({ effects: setHighlights.of({ ranges }) });
  const name = wordAt(view, head)?.name ?? "";
  const keys = shownChord("HighlightUsagesInFile");
  const form = ranges.length === 1 ? "one" : "other";
  hint(
    text(keys ? `editor.usages.highlight.status.${form}` : `editor.usages.highlight.statusNoKeys.${form}`, {
      count: String(ranges.length),
      name,
      keys: keys ?? "",
    }),
  );
}

// The caret to the same offset within the next or previous kept highlight, cyclically.
export function stepHighlightedUsage(step: 1 | -1): void {
  const a = activeEditor.get();
  if (!a) return;
  const view = a.view;
  const marks = marksOf(view);
  if (marks.length === 0) return;
  const head = view.state.selection.main.head;
  const at = marks.findIndex((m) => m.from <= head && head <= m.to);
  const within = at >= 0 ? head - marks[at].from : 0;
  const next =
    at >= 0
      ? marks[(at + step + marks.length) % marks.length]
      : step === 1
        ? (marks.find((m) => m.from > head) ?? marks[0])
        : ([...marks].reverse().find((m) => m.to < head) ?? marks[marks.length - 1]);
  const to = Math.min(next.to, next.from + within);
  const line = view.state.doc.lineAt(to);
  revealAt(view, line.number - 1, to - line.from);
}
