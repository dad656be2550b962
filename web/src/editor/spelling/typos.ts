// The misspelled words of every text editor: checked at open and 400 ms after the last change (the
// check before is cancelled), underlined, moved with the edits and dropped when their text changes;
// and the text menu's "Change to…", which offers the suggestions for the word at the caret, and the
// entries that save the word to a dictionary.
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { openPopup } from "../../floor/dialogs";
import { menuItem, type MenuItem } from "../../floor/menus";
import { logFailure, reportFailure } from "../../floor/notifications";
import { nextRequest } from "../../floor/requests";
import { text } from "../../i18n";
import { registerEditorContribution, type EditorContext } from "../service";
import { onEditorSettingsChanged } from "../api";
import { cancelSpellCheck, spellCheck, spellSuggest, type Typo } from "./api";
import { saveWord, type DictionaryLayer } from "./dictionary";

export const CHECK_DELAY_MS = 400;
// Longer documents are not checked.
export const MAX_CHECKED_CHARS = 8_000_000;

const typoMark = Decoration.mark({ class: "cm-tk-typo" });

export interface TypoMark {
  from: number;
  to: number;
  word: string;
  context: Typo["context"];
}

export const setTypos = StateEffect.define<TypoMark[]>();

interface TypoState {
  marks: TypoMark[];
  decorations: DecorationSet;
}

function decorate(marks: TypoMark[]): DecorationSet {
  return Decoration.set(
    marks.map((m) => typoMark.range(m.from, m.to)),
    true,
  );
}

export const typoField = StateField.define<TypoState>({
  create: () => ({ marks: [], decorations: Decoration.none }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTypos)) return { marks: e.value, decorations: decorate(e.value) };
    if (!tr.docChanged) return value;
    // A typo moves with the edits and goes once its own text is touched.
    const marks: TypoMark[] = [];
    for (const m of value.marks) {
      let touched = false;
      tr.changes.iterChangedRanges((fromA, toA) => {
        if (fromA <= m.to && toA >= m.from) touched = true;
      });
      if (!touched) marks.push({ ...m, from: tr.changes.mapPos(m.from), to: tr.changes.mapPos(m.to) });
    }
    return { marks, decorations: decorate(marks) };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

// The typo under a position, its ends included.
export function typoAt(state: EditorState, pos: number): TypoMark | null {
  return state.field(typoField, false)?.marks.find((m) => m.from <= pos && pos <= m.to) ?? null;
}

function checker(ctx: EditorContext): Extension {
  return ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let running: number | null = null;
    let alive = true;
    const run = async () => {
      timer = null;
      if (running !== null) void cancelSpellCheck(running).catch(() => undefined);
      const request = nextRequest();
      running = request;
      try {
        const found = await spellCheck(ctx.doc, {}, request);
        if (!alive || running !== request) return;
        // The check read the back end's copy: keep only the words the view still holds there.
        const doc = view.state.doc;
        const marks = found
          .filter((t) => t.end <= doc.length && doc.sliceString(t.start, t.end) === t.word)
          .map((t) => ({ from: t.start, to: t.end, word: t.word, context: t.context }));
        view.dispatch({ effects: setTypos.of(marks) });
      } catch (e) {
        // A check cancelled for a newer one, or a document that closed, says nothing.
        if (alive && running === request) logFailure("the spell check failed", e);
      } finally {
        if (running === request) running = null;
      }
    };
    const schedule = (delay: number) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void run(), delay);
    };
    if (view.state.doc.length <= MAX_CHECKED_CHARS) schedule(0);
    // A word saved to a dictionary (or a dictionary changed) checks again.
    const unlisten = onEditorSettingsChanged(() => {
      if (view.state.doc.length <= MAX_CHECKED_CHARS) schedule(0);
    });
    return {
      update(u: ViewUpdate) {
        if (u.docChanged && u.state.doc.length <= MAX_CHECKED_CHARS) schedule(CHECK_DELAY_MS);
      },
      destroy() {
        alive = false;
        unlisten();
        if (timer !== null) clearTimeout(timer);
        if (running !== null) void cancelSpellCheck(running).catch(() => undefined);
      },
    };
  });
}

const typoTheme = EditorView.baseTheme({
  ".cm-tk-typo": {
    textDecoration: "underline wavy var(--tk-editor-typo, #6a9955)",
    textDecorationSkipInk: "none",
  },
});

registerEditorContribution({
  id: "editor.spelling",
  order: 40,
  extensions: (ctx) => (ctx.large || ctx.virtual ? [] : [typoField, typoTheme, checker(ctx)]),
});

// "Change '{word}' to": the suggestions, each replacing the word; an empty list says so.
export async function openSuggestions(
  view: EditorView,
  ctx: EditorContext,
  typo: TypoMark,
  at: { x: number; y: number },
): Promise<void> {
  let words: string[];
  try {
    words = await spellSuggest(typo.word, ctx.threadId);
  } catch (e) {
    reportFailure(text("editor.spelling.cannotSuggest", { word: typo.word }), e);
    return;
  }
  const replace = (word: string) => () => {
    // The word may have moved or changed while the menu was open.
    const now = typoAt(view.state, typo.from);
    if (!now || now.word !== typo.word) return;
    view.dispatch({ changes: { from: now.from, to: now.to, insert: word }, userEvent: "input.spelling" });
    view.focus();
  };
  const items: MenuItem[] = [
    menuItem("editor.spelling.title", text("editor.spelling.changeMenu", { word: typo.word }), undefined),
    ...(words.length
      ? words.map((w, i) => menuItem(`editor.spelling.suggestion.${i}`, w, replace(w)))
      : [menuItem("editor.spelling.none", text("editor.spelling.noSuggestions"), undefined)]),
  ];
  openPopup({ ...at, items });
}

// The text menu's entry for the typo at the caret: words in code are left to a rename.
export function spellingChoices(view: EditorView, ctx: EditorContext, at: { x: number; y: number }): MenuItem[] {
  const typo = typoAt(view.state, view.state.selection.main.head);
  if (!typo) return [];
  const save = (layer: DictionaryLayer, key: string) =>
    menuItem(`editor.spelling.${key}`, text(`editor.spelling.${key}`, { word: typo.word }), () => {
      saveWord(ctx.threadId, typo.word, layer).catch((e) => logFailure(`'${typo.word}' could not be saved`, e));
    });
  const saves = [save("project", "saveToProject"), save("global", "saveToIde")];
  if (typo.context === "code" || ctx.readOnly || view.state.readOnly) return saves;
  return [
    menuItem("editor.spelling.changeTo", text("editor.spelling.changeTo"), () => {
      void openSuggestions(view, ctx, typo, at);
    }),
    ...saves,
  ];
}
