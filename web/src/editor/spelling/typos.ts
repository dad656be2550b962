// The misspelled words of every text editor: checked at open and 400 ms after the last change (the
// check before is cancelled), underlined, moved with the edits and dropped when their text changes;
// and the text menu's "Change to…", which offers the suggestions for the word at the caret, and the
// entries that save the word to a dictionary.
import { StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { openPopup } from "../../floor/dialogs";
import { dropped } from "../../floor/drops";
import { menuItem, type MenuItem } from "../../floor/menus";
import { logFailure } from "../../floor/notifications";
import { nextRequest } from "../../floor/requests";
import { text } from "../../i18n";
import { editorCancel } from "../../vcs/api";
import { registerEditorContribution, type EditorContext } from "../service";
import { onEditorSettingsChanged } from "../api";
import { contextOfView, fileOf, positionAt } from "../lsp/context";
import { lspRename } from "../refactor/api";
import { applyWorkspaceEdit } from "../refactor/apply";
import type { WorkspaceEdit } from "../refactor/edits";
import { inspectionProfile, problemStore } from "../lsp/diagnostics";
import type { Diagnostic } from "../lsp/api";
import type { Overrides } from "../lsp/problems";
import { spellCheck, spellSuggest, type SpellScope, type Typo } from "./api";
import { saveWord, type DictionaryLayer } from "./dictionary";
import { deadline } from "../deadline";
import { modelById } from "../manager";

const CHECK_DELAY_MS = 400;
// Longer documents are not checked.
const MAX_CHECKED_CHARS = 8_000_000;
const SPELLING_SOURCE = "builtin:spelling";

/** @testOnly */
export interface TypoMark {
  from: number;
  to: number;
  word: string;
  context: Typo["context"];
}

/** @testOnly */
export const setTypos = StateEffect.define<TypoMark[]>();

// The typos found last, moved with the edits; the problem store gets them as "Typo" problems, which
// the diagnostics layer draws.
/** @testOnly */
export const typoField = StateField.define<TypoMark[]>({
  create: () => [],
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTypos)) return e.value;
    if (!tr.docChanged) return value;
    // A typo moves with the edits and goes once its own text is touched.
    const marks: TypoMark[] = [];
    for (const m of value) {
      let touched = false;
      tr.changes.iterChangedRanges((fromA, toA) => {
        if (fromA <= m.to && toA >= m.from) touched = true;
      });
      if (!touched) marks.push({ ...m, from: tr.changes.mapPos(m.from), to: tr.changes.mapPos(m.to) });
    }
    return marks;
  },
});

// The scope of a check from the spelling entry's options (each on unless false): null when the
// profile turns the inspection off.
/** @testOnly */
export function spellScope(profile: Overrides): Required<SpellScope> | null {
  const entry = profile[SPELLING_SOURCE];
  if (entry?.enabled === false) return null;
  const on = (key: string) => entry?.options?.[key] !== false;
  return { code: on("processCode"), literals: on("processLiterals"), comments: on("processComments") };
}

const CONTEXT_FLAG: Partial<Record<Typo["context"], keyof SpellScope>> = {
  code: "code",
  literal: "literals",
  comment: "comments",
};

// The typos whose context the scope leaves in.
/** @testOnly */
export const inScope = (typos: readonly Typo[], scope: Required<SpellScope>) =>
  typos.filter((t) => {
    const flag = CONTEXT_FLAG[t.context];
    return !flag || scope[flag];
  });

// The problems of the marks: hints with the message "Typo: in word '…'".
/** @testOnly */
export function typoItems(doc: EditorState["doc"], marks: readonly TypoMark[]): Diagnostic[] {
  const position = (pos: number) => {
    const line = doc.lineAt(pos);
    return { line: line.number - 1, character: pos - line.from };
  };
  return marks.map((m) => ({
    range: { start: position(m.from), end: position(m.to) },
    severity: "hint",
    message: text("editor.spelling.typo", { word: m.word }),
    source: SPELLING_SOURCE,
  }));
}

// The typo under a position, its ends included.
/** @testOnly */
export function typoAt(state: EditorState, pos: number): TypoMark | null {
  return state.field(typoField, false)?.find((m) => m.from <= pos && pos <= m.to) ?? null;
}

// The views checking each file: the last to close takes the file's typos out of the store.
const checking = new Map<string, number>();

function checker(ctx: EditorContext): Extension {
  return ViewPlugin.define((view) => {
    let running: number | null = null;
    let alive = true;
    const file = fileOf(ctx);
    const store = problemStore(ctx.threadId);
    const key = `${ctx.threadId}\u0000${file.root}\u0000${file.path}`;
    checking.set(key, (checking.get(key) ?? 0) + 1);
    let published: readonly TypoMark[] = [];
    const publish = (marks: readonly TypoMark[]) => {
      if (marks === published) return;
      published = marks;
      store.publish(file.root, file.path, SPELLING_SOURCE, typoItems(view.state.doc, marks));
    };
    const run = async () => {
      if (running !== null) void editorCancel(running).catch(dropped("the cancel of a spell check"));
      running = null;
      const scope = spellScope(inspectionProfile(ctx.threadId));
      if (!scope) {
        view.dispatch({ effects: setTypos.of([]) });
        return publish(view.state.field(typoField));
      }
      const request = nextRequest();
      running = request;
      try {
        // The check reads the back end's copy, which the edits before it may not have reached yet:
        // checked before them, every word after an edit would sit off its place and be dropped.
        const asked = view.state.doc;
        await modelById(ctx.doc)?.ensureInStep();
        if (!alive || running !== request) return;
        // Typed on meanwhile: the check the typing asked for follows.
        if (view.state.doc !== asked) {
          running = null;
          return;
        }
        const found = inScope(await spellCheck(ctx.doc, scope, request), scope);
        if (!alive || running !== request) return;
        // The check read the back end's copy: keep only the words the view still holds there.
        const doc = view.state.doc;
        const marks = found
          .filter((t) => t.end <= doc.length && doc.sliceString(t.start, t.end) === t.word)
          .map((t) => ({ from: t.start, to: t.end, word: t.word, context: t.context }));
        view.dispatch({ effects: setTypos.of(marks) });
        publish(view.state.field(typoField));
      } catch (e) {
        // A check cancelled for a newer one, or a document that closed, says nothing.
        if (alive && running === request) logFailure("the spell check failed", e);
      } finally {
        if (running === request) running = null;
      }
    };
    const timer = deadline(() => void run());
    const schedule = (delay: number) => timer.ask(delay);
    if (view.state.doc.length <= MAX_CHECKED_CHARS) schedule(0);
    // A word saved to a dictionary (or a dictionary changed) checks again.
    const unlisten = onEditorSettingsChanged(() => {
      if (view.state.doc.length <= MAX_CHECKED_CHARS) schedule(0);
    });
    return {
      update(u: ViewUpdate) {
        if (u.docChanged && u.state.doc.length <= MAX_CHECKED_CHARS) schedule(CHECK_DELAY_MS);
        // Typos moved or dropped by the edit are published as they now stand.
        if (u.docChanged) publish(u.state.field(typoField));
      },
      destroy() {
        alive = false;
        unlisten();
        const left = (checking.get(key) ?? 1) - 1;
        if (left > 0) checking.set(key, left);
        else {
          checking.delete(key);
          store.publish(file.root, file.path, SPELLING_SOURCE, []);
        }
        timer.cancel();
        if (running !== null) void editorCancel(running).catch(dropped("the cancel of a spell check"));
      },
    };
  });
}

// The lint layer marks typos with this class (its own hint underline gives way to the wavy one).
const typoTheme = EditorView.baseTheme({
  ".cm-tk-typo": {
    textDecoration: "underline wavy var(--tk-editor-typo, #6a9955)",
    textDecorationSkipInk: "none",
  },
  ".cm-lintRange.cm-tk-typo": { backgroundImage: "none" },
});

registerEditorContribution({
  id: "editor.spelling",
  order: 40,
  extensions: (ctx) => (ctx.large || ctx.virtual ? [] : [typoField, typoTheme, checker(ctx)]),
});

const IDENTIFIER = /^[\p{L}_$][\p{L}\p{N}_$]*$/u;
const IDENTIFIER_CHAR = /[\p{L}\p{N}_$]/u;

// The suggestion in the word's case pattern: all upper case stays so, a capital first letter too.
function inCaseOf(word: string, suggestion: string): string {
  if (word.length > 1 && word === word.toUpperCase() && word !== word.toLowerCase()) return suggestion.toUpperCase();
  if (word[0] && word[0] === word[0].toUpperCase() && word[0] !== word[0].toLowerCase())
    return suggestion[0].toUpperCase() + suggestion.slice(1);
  return suggestion;
}

// The identifier `identifier` becomes with its part at [from, to) spelt `suggestion`, or null when
// that is not a valid identifier.
/** @testOnly */
export function renamedIdentifier(identifier: string, from: number, to: number, suggestion: string): string | null {
  const word = identifier.slice(from, to);
  const name = identifier.slice(0, from) + inCaseOf(word, suggestion) + identifier.slice(to);
  return name !== identifier && IDENTIFIER.test(name) ? name : null;
}

// The whole identifier around a typo in code.
function identifierAround(view: EditorView, typo: TypoMark): { from: number; to: number; text: string } {
  const line = view.state.doc.lineAt(typo.from);
  let from = typo.from;
  let to = typo.to;
  while (from > line.from && IDENTIFIER_CHAR.test(view.state.sliceDoc(from - 1, from))) from--;
  while (to < line.to && IDENTIFIER_CHAR.test(view.state.sliceDoc(to, to + 1))) to++;
  return { from, to, text: view.state.sliceDoc(from, to) };
}

// A word in code is changed by renaming its identifier everywhere through the language server.
async function renameIdentifier(view: EditorView, threadId: string, at: number, name: string): Promise<void> {
  const lc = contextOfView(view);
  if (!lc?.ready) return;
  try {
    const answer = await lspRename<{ edit: WorkspaceEdit | null } | null>({
      ...lc.docRef,
      pos: positionAt(view.state.doc, at),
      newName: name,
    });
    if (answer?.edit) await applyWorkspaceEdit(threadId, text("editor.spelling.changeTo"), answer.edit);
  } catch (e) {
    logFailure(`the identifier could not be renamed to ${name}`, e);
  }
  view.focus();
}

// "Change '{word}' to": the suggestions, each replacing the word (in code, those that keep a valid
// identifier, each renaming it); an empty list says so.
async function openSuggestions(
  view: EditorView,
  ctx: EditorContext,
  typo: TypoMark,
  at: { x: number; y: number },
): Promise<void> {
  let words: string[];
  try {
    words = await spellSuggest(typo.word, ctx.threadId);
  } catch (e) {
    // Logged, and no menu.
    logFailure(`the suggestions for '${typo.word}' could not be found`, e);
    return;
  }
  const replace = (word: string) => () => {
    // The word may have moved or changed while the menu was open.
    const now = typoAt(view.state, typo.from);
    if (!now || now.word !== typo.word) return;
    view.dispatch({ changes: { from: now.from, to: now.to, insert: word }, userEvent: "input.spelling" });
    view.focus();
  };
  let offered: { label: string; run: () => void }[];
  if (typo.context === "code") {
    const id = identifierAround(view, typo);
    offered = words.flatMap((w) => {
      const name = renamedIdentifier(id.text, typo.from - id.from, typo.to - id.from, w);
      return name ? [{ label: w, run: () => void renameIdentifier(view, ctx.threadId, typo.from, name) }] : [];
    });
  } else offered = words.map((w) => ({ label: w, run: replace(w) }));
  const items: MenuItem[] = [
    menuItem("editor.spelling.title", text("editor.spelling.changeToTitle", { word: typo.word }), undefined),
    ...(offered.length
      ? offered.map((o, i) => menuItem(`editor.spelling.suggestion.${i}`, o.label, o.run))
      : [menuItem("editor.spelling.none", text("editor.spelling.noSuggestions"), undefined)]),
  ];
  openPopup({ ...at, items });
}

// The text menu's and the Actions menu's entries for the typo at the caret: "Change to…" (for a word
// in code only where the language server can rename it), and saving the word to a dictionary.
export function spellingChoices(view: EditorView, ctx: EditorContext, at: { x: number; y: number }): MenuItem[] {
  const typo = typoAt(view.state, view.state.selection.main.head);
  if (!typo) return [];
  const save = (layer: DictionaryLayer, key: string) =>
    menuItem(`editor.spelling.${key}`, text(`editor.spelling.${key}`, { word: typo.word }), () => {
      saveWord(ctx.threadId, typo.word, layer).catch((e) => logFailure(`'${typo.word}' could not be saved`, e));
    });
  const saves = [save("project", "saveToProject"), save("global", "saveToIde")];
  const renamable = typo.context !== "code" || contextOfView(view)?.ready === true;
  if (!renamable || ctx.readOnly || view.state.readOnly) return saves;
  return [
    menuItem("editor.spelling.changeTo", text("editor.spelling.changeTo"), () => {
      void openSuggestions(view, ctx, typo, at);
    }),
    ...saves,
  ];
}
