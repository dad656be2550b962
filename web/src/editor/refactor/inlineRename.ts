// Renaming in place: the name and its occurrences marked in the editor, typing in the first mirrored
// to the others without history entries, name suggestions under it; Enter keeps the typed name,
// Escape (or an edit elsewhere) ends it. Either way the text is put back as it was, so the rename
// itself is one edit of its own, undone in one step.
import { Annotation, EditorState, StateEffect, StateField, Transaction, type Extension } from "@codemirror/state";
import { Decoration, EditorView, showTooltip, ViewPlugin, type Tooltip } from "@codemirror/view";
import { text } from "../../i18n";

export interface Span {
  from: number;
  to: number;
}

interface Session {
  // The first is the one typed into.
  spans: Span[];
  original: string;
  suggestions: string[];
}

// What the session ended with: the typed name, none, or a wish to use the dialog with that name.
type InlineAnswer = { kind: "name"; name: string } | { kind: "cancelled" } | { kind: "dialog"; name: string };

const begin = StateEffect.define<Session>();
const stop = StateEffect.define<null>();
// The session's own changes: mirrored typing and the text put back.
const own = Annotation.define<boolean>();

const IDENTIFIER = /^[\p{L}_$][\p{L}\p{N}_$]*$/u;

// The words of a name in its camelCase, PascalCase, snake_case and UPPER_SNAKE_CASE forms, the valid
// identifiers among them other than the name itself.
export function nameSuggestions(name: string): string[] {
  const words = name
    .replace(/([\p{Ll}\p{N}])(\p{Lu})/gu, "$1 $2")
    .replace(/(\p{Lu})(\p{Lu}\p{Ll})/gu, "$1 $2")
    .split(/[\s_\-$]+/)
    .filter((w) => w !== "")
    .map((w) => w.toLowerCase());
  if (words.length === 0) return [];
  const cap = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);
  const forms = [
    words[0] + words.slice(1).map(cap).join(""),
    words.map(cap).join(""),
    words.join("_"),
    words.join("_").toUpperCase(),
  ];
  return [...new Set(forms)].filter((f) => f !== name && IDENTIFIER.test(f));
}

const field = StateField.define<Session | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) {
      if (e.is(begin)) return e.value;
      if (e.is(stop)) return null;
    }
    if (!value || !tr.docChanged) return value;
    return {
      ...value,
      spans: value.spans.map((s) => ({ from: tr.changes.mapPos(s.from, -1), to: tr.changes.mapPos(s.to, 1) })),
    };
  },
  provide: (f) => [
    EditorView.decorations.from(f, (s) =>
      s
        ? Decoration.set(
            s.spans.map((span, i) =>
              Decoration.mark({ class: i === 0 ? "cm-tk-rename cm-tk-rename-primary" : "cm-tk-rename" }).range(
                span.from,
                span.to,
              ),
            ),
            true,
          )
        : Decoration.none,
    ),
    showTooltip.from(f, (s) => (s && s.suggestions.length > 0 ? suggestionsTooltip(s) : null)),
  ],
});

function suggestionsTooltip(s: Session): Tooltip {
  return {
    pos: s.spans[0].from,
    above: false,
    create: (view) => {
      const dom = document.createElement("div");
      dom.className = "cm-tk-rename-suggestions";
      dom.setAttribute("role", "listbox");
      dom.setAttribute("aria-label", text("editor.rename.suggestions"));
      for (const name of s.suggestions) {
        const option = document.createElement("div");
        option.setAttribute("role", "option");
        option.textContent = name;
        // Down on the option, so the editor keeps its focus and its caret.
        option.addEventListener("mousedown", (e) => {
          e.preventDefault();
          typeName(view, name);
        });
        dom.append(option);
      }
      return { dom };
    },
  };
}

// The first occurrence's text replaced by `name`, as if typed.
function typeName(view: EditorView, name: string): void {
  const s = view.state.field(field, false);
  if (!s) return;
  const p = s.spans[0];
  view.dispatch({
    changes: { from: p.from, to: p.to, insert: name },
    selection: { anchor: p.from + name.length },
    userEvent: "input.type",
  });
}

// Typing inside the first occurrence is copied to the others, all of it kept out of the history;
// a change anywhere else ends the session with the occurrences put back.
const mirror = EditorState.transactionFilter.of((tr) => {
  const s = tr.startState.field(field, false);
  if (!s || !tr.docChanged || tr.annotation(own)) return tr;
  const p = s.spans[0];
  let inside = true;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (fromA < p.from || toA > p.to) inside = false;
  });
  const mapped = (o: Span) => ({ from: tr.changes.mapPos(o.from, -1), to: tr.changes.mapPos(o.to, 1) });
  const untouched = s.spans.every((o) => tr.startState.sliceDoc(o.from, o.to) === s.original);
  if (!inside && untouched) return [tr, { effects: stop.of(null) }];
  if (!inside)
    return [
      tr,
      {
        changes: s.spans.map((o) => ({ ...mapped(o), insert: s.original })),
        sequential: true,
        effects: stop.of(null),
      },
    ];
  const primary = mapped(p);
  const name = tr.newDoc.sliceString(primary.from, primary.to);
  const changes = s.spans.slice(1).map((o) => ({ ...mapped(o), insert: name }));
  return [tr, { changes, sequential: true, annotations: [Transaction.addToHistory.of(false), own.of(true)] }];
});

const pending = new WeakMap<EditorView, (answer: InlineAnswer) => void>();

// Ends the view's session: the text goes back to what it was, and the waiting rename gets `answer`
// (made from the typed name).
function finish(view: EditorView, make: (typed: string) => InlineAnswer): boolean {
  const s = view.state.field(field, false);
  if (!s) return false;
  const p = s.spans[0];
  const typed = view.state.sliceDoc(p.from, p.to);
  const head = view.state.selection.main.head;
  view.dispatch({
    changes: s.spans
      .filter((span) => view.state.sliceDoc(span.from, span.to) !== s.original)
      .map((span) => ({ from: span.from, to: span.to, insert: s.original })),
    // A caret inside the name stays inside it; one the user put elsewhere stays there.
    ...(head >= p.from && head <= p.to
      ? { selection: { anchor: p.from + Math.min(s.original.length, head - p.from) } }
      : {}),
    effects: stop.of(null),
    annotations: [Transaction.addToHistory.of(false), own.of(true)],
  });
  const resolve = pending.get(view);
  pending.delete(view);
  resolve?.(make(typed));
  return true;
}

const confirm = (view: EditorView) =>
  finish(view, (typed) => (typed.trim() === "" ? { kind: "cancelled" } : { kind: "name", name: typed }));
const cancel = (view: EditorView) => finish(view, () => ({ kind: "cancelled" }));

export const inlineRenameActive = (view: EditorView) => view.state.field(field, false) != null;

// Rename asked again: the dialog takes over with the name typed so far.
export const inlineRenameToDialog = (view: EditorView) => finish(view, (typed) => ({ kind: "dialog", name: typed }));

// Marks `spans` (the first is typed into; all hold `original`) and waits for the user's answer;
// `suggestions` are the names offered under it.
export function renameInPlace(
  view: EditorView,
  spans: Span[],
  original: string,
  suggestions = nameSuggestions(original),
): Promise<InlineAnswer> {
  if (inlineRenameActive(view)) cancel(view);
  return new Promise((resolve) => {
    pending.set(view, resolve);
    const p = spans[0];
    view.dispatch({
      effects: begin.of({ spans, original, suggestions }),
      selection: { anchor: p.from, head: p.to },
      scrollIntoView: true,
    });
    view.focus();
  });
}

// Each editor's part: the marks, the mirroring, Enter and Escape, and a caret that leaves the name
// keeps what was typed.
const theme = EditorView.baseTheme({
  ".cm-tk-rename": { outline: "1px solid var(--tk-border-control)", borderRadius: "2px" },
  ".cm-tk-rename-primary": { outlineColor: "var(--tk-focus-ring)" },
  ".cm-tk-rename-suggestions": { padding: "2px 0", fontFamily: "var(--tk-font-sans)" },
  ".cm-tk-rename-suggestions [role=option]": { padding: "1px 8px", cursor: "pointer" },
  ".cm-tk-rename-suggestions [role=option]:hover": { background: "var(--tk-row-hover)" },
});

export function inlineRename(): Extension {
  return [
    theme,
    field,
    mirror,
    // Enter and Escape are taken before the editor's own keys see them, so an open completion list
    // neither picks an entry nor stands in the way.
    ViewPlugin.define((view) => {
      const keys = (e: KeyboardEvent) => {
        if (!inlineRenameActive(view) || e.altKey || e.shiftKey) return;
        // Undo while renaming takes the typed name back, as Escape does; with nothing typed it ends
        // the renaming and undoes as ever.
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "z") {
          const s = view.state.field(field);
          const typed = s !== null && s.spans.some((o) => view.state.sliceDoc(o.from, o.to) !== s.original);
          cancel(view);
          if (typed) {
            e.preventDefault();
            e.stopPropagation();
          }
          return;
        }
        if (e.ctrlKey || e.metaKey || (e.key !== "Enter" && e.key !== "Escape")) return;
        e.preventDefault();
        e.stopPropagation();
        if (e.key === "Enter") confirm(view);
        else cancel(view);
      };
      view.dom.addEventListener("keydown", keys, true);
      return { destroy: () => view.dom.removeEventListener("keydown", keys, true) };
    }),
    ViewPlugin.define((view) => ({
      update(u) {
        const s = u.state.field(field, false);
        const was = u.startState.field(field, false);
        if (was && !s && pending.has(view) && !u.transactions.some((t) => t.annotation(own))) {
          // Ended by an edit elsewhere.
          const resolve = pending.get(view);
          pending.delete(view);
          queueMicrotask(() => resolve?.({ kind: "cancelled" }));
          return;
        }
        if (!s || !u.selectionSet || u.docChanged) return;
        const head = u.state.selection.main.head;
        if (head < s.spans[0].from || head > s.spans[0].to) queueMicrotask(() => confirm(view));
      },
      destroy() {
        const resolve = pending.get(view);
        pending.delete(view);
        resolve?.({ kind: "cancelled" });
      },
    })),
  ];
}
