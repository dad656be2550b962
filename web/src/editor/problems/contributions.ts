// The actions over problems beside those of the Problems window (the description of the problems at
// the caret, Inspect Code on the current file, the last inspection run again) and the check of
// unresolved file references.
import { registerAction } from "../../floor/actions";
import { registerEditorContribution } from "../service";
import { fileReferences } from "./fileReferences";
import { contextOfView } from "../lsp/context";
import { setQuickFixes } from "../lsp/diagnostics";
import { runServerAction, serverActions } from "../refactor/serverActions";
import { text } from "../../i18n";
import { activeEditor } from "../service";
import { fileOf } from "../lsp/context";
import { inspectionProfile, levelName, offsetAt, openProblems, problemStore, shownSource } from "../lsp/diagnostics";
import { hasLastInspection, rerunInspection, startInspection } from "../lsp/inspect";
import { levelRank } from "../lsp/problems";
import { hint } from "../lsp/navigation";

// The problems whose range holds the caret, most severe first, with their sources and codes.
export function showErrorDescription(): void {
  const a = activeEditor.get();
  if (!a) return;
  const here = fileOf(a.ctx);
  const doc = a.view.state.doc;
  const head = a.view.state.selection.main.head;
  const at = problemStore(a.ctx.threadId)
    .fileEntries(here.root, here.path, inspectionProfile(a.ctx.threadId))
    .filter((e) => {
      const from = offsetAt(doc, e.diagnostic.range.start);
      const to = Math.max(from + 1, offsetAt(doc, e.diagnostic.range.end));
      return from <= head && head <= to;
    })
    .sort((x, y) => levelRank(x.level) - levelRank(y.level));
  if (at.length === 0) return hint(text("editor.diagnostics.noneAtCaret"));
  hint(at.map((e) => `${levelName(e.level)}: ${e.diagnostic.message} (${shownSource(e)})`).join("\n"));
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

// The tooltip's quick fixes: the server's "quickfix" actions for the problem's range.
setQuickFixes(async (view, range) => {
  const lc = contextOfView(view);
  if (!lc || !lc.ready) return [];
  const actions = await serverActions(lc, view, ["quickfix"], range, "quickFixes").catch(() => []);
  return actions
    .filter((a) => !a.disabled)
    .map((a) => ({ title: a.title, run: () => void runServerAction(lc, a).then(() => view.focus()) }));
});
