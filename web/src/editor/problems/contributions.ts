// The actions over problems beside those of the Problems window (the description of the problems at
// the caret, Inspect Code on the current file, the last inspection run again) and the check of
// unresolved file references.
import { Prec, StateEffect, StateField } from "@codemirror/state";
import { keymap, showTooltip, type EditorView, type Tooltip } from "@codemirror/view";
import { registerAction } from "../../floor/actions";
import { orAbsent } from "../../floor/drops";
import { registerEditorContribution, type EditorContext } from "../service";
import { entryMessage, lintSeverity } from "../lsp/diagnostics";
import type { ProblemEntry } from "../lsp/problems";
import { registerPageIntentions } from "../refactor/intentions";
import { spellingChoices } from "../spelling/typos";
import { fileReferences } from "./fileReferences";
import "./inspections.css";
import { contextOfView } from "../lsp/context";
import { setQuickFixes } from "../lsp/diagnostics";
import { runServerAction, serverActions } from "../refactor/serverActions";
import { text } from "../../i18n";
import { activeEditor } from "../service";
import { fileOf } from "../lsp/context";
import { inspectionProfile, offsetAt, openProblems, problemStore, shownSource } from "../lsp/diagnostics";
import { hasLastInspection, rerunInspection, startInspection } from "../lsp/inspect";
import { levelRank } from "../lsp/problems";
import { hint } from "../lsp/navigation";

// The problems whose range holds the caret, most severe first.
function problemsAtCaret(view: EditorView, ctx: EditorContext): ProblemEntry[] {
  const here = fileOf(ctx);
  const doc = view.state.doc;
  const head = view.state.selection.main.head;
  return problemStore(ctx.threadId)
    .fileEntries(here.root, here.path, inspectionProfile(ctx.threadId))
    .filter((e) => {
      const from = offsetAt(doc, e.diagnostic.range.start);
      const to = Math.max(from + 1, offsetAt(doc, e.diagnostic.range.end));
      return from <= head && head <= to;
    })
    .sort((x, y) => levelRank(x.level) - levelRank(y.level));
}

// Show Error Description: the problems' tooltip at the caret (message, source and code, quick
// fixes), until the caret moves, the text changes or Escape; with none there, a hint says so.
const describe = StateEffect.define<{ pos: number; entries: ProblemEntry[] } | null>();

const descriptionField = StateField.define<Tooltip | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects)
      if (e.is(describe)) return e.value ? descriptionTooltip(e.value.pos, e.value.entries) : null;
    return value && (tr.docChanged || tr.selection) ? null : value;
  },
  provide: (f) => showTooltip.from(f),
});

function descriptionTooltip(pos: number, entries: ProblemEntry[]): Tooltip {
  return {
    pos,
    above: true,
    create: (view) => {
      const dom = document.createElement("ul");
      dom.className = "cm-tooltip-lint cm-tk-error-description";
      dom.setAttribute("role", "tooltip");
      for (const e of entries) {
        const item = document.createElement("li");
        item.className = `cm-diagnostic cm-diagnostic-${lintSeverity(e.level)} cm-tk-diag-${e.level}`;
        const source = document.createElement("div");
        source.className = "cm-diagnosticSource";
        source.textContent = shownSource(e);
        item.append(entryMessage(view, e), source);
        dom.append(item);
      }
      return { dom };
    },
  };
}

// Ahead of the other Escape bindings: a hover that came up over it since must not take the key that
// closes what the user asked for.
const closeDescription = Prec.highest(
  keymap.of([
    {
      key: "Escape",
      run: (view) => {
        if (!view.state.field(descriptionField, false)) return false;
        view.dispatch({ effects: describe.of(null) });
        return true;
      },
    },
  ]),
);

function showErrorDescription(): void {
  const a = activeEditor.get();
  if (!a) return;
  const at = problemsAtCaret(a.view, a.ctx);
  if (at.length === 0) return hint(text("editor.diagnostics.noneAtCaret"));
  a.view.dispatch({ effects: describe.of({ pos: a.view.state.selection.main.head, entries: at }) });
}

function inspectFile(): void {
  const a = activeEditor.get();
  if (!a || a.ctx.virtual) return;
  const here = fileOf(a.ctx);
  openProblems(a.ctx.threadId, "file");
  void startInspection(a.ctx.threadId, { kind: "file", root: here.root, path: here.path });
}

registerAction([
  {
    id: "ShowErrorDescription",
    get title() {
      return text("keymap.action.ShowErrorDescription");
    },
    run: showErrorDescription,
  },
  {
    id: "InspectFile",
    get title() {
      return text("keymap.action.InspectFile");
    },
    run: inspectFile,
  },
  {
    id: "RerunInspection",
    get title() {
      return text("keymap.action.RerunInspection");
    },
    enabled: hasLastInspection,
    run: rerunInspection,
  },
]);

registerEditorContribution({ id: "lsp.file-references", order: 61, extensions: fileReferences });
registerEditorContribution({
  id: "problems.description",
  order: 62,
  extensions: (ctx) => (ctx.virtual ? [] : [descriptionField, closeDescription]),
});

// Alt+Enter on a misspelt word: the spelling fixes, with or without a language server.
registerPageIntentions((view, at) => {
  const lc = contextOfView(view);
  return lc ? spellingChoices(view, lc.ctx, at) : [];
});

// The tooltip's quick fixes: the server's "quickfix" actions for the problem's range.
setQuickFixes(async (view, range) => {
  const lc = contextOfView(view);
  if (!lc || !lc.ready) return [];
  const actions = await serverActions(lc, view, ["quickfix"], range, "quickFixes").catch(orAbsent([]));
  return actions
    .filter((a) => !a.disabled)
    .map((a) => ({ title: a.title, run: () => void runServerAction(lc, a).then(() => view.focus()) }));
});
