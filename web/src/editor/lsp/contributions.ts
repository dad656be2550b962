// What the language features put in the workbench: their editor extensions, the Problems window and
// Inspect Code, the servers' status widget and the actions over problems.
import { createElement } from "react";
import { registerAction, type Invocation } from "../../floor/actions";
import { registerDialog } from "../../floor/dialogs";
import { registerStatusItem } from "../../floor/statusItems";
import { registerEditorPanel } from "../../floor/editorPanels";
import { storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { activeThreadId } from "../area";
import { part } from "../benchOff";
import { registerEditorContribution } from "../service";
import { assistExtensions } from "./assist";
import { contextPlugin, LanguageContext } from "./context";
import { openProblems, problemsWindow, stepFocusedProblem } from "./diagnostics";
import { inlayHints } from "./inlay";
import { missingToolNotices } from "./notices";
import { codeVision } from "./codeVision";
import { occurrences } from "./occurrences";
import { caretToInvocation, findUsages, gotoDeclaration } from "./navigation";
import { InspectCodeDialog, openInspectCode, ProblemsWindow, useProblemsBadge } from "./ProblemsWindow";
import { LspStatusItem } from "./StatusItem";

registerEditorContribution({
  id: "lsp.assist",
  order: 50,
  extensions: (ctx) => {
    if (ctx.large || ctx.virtual) return [];
    const lc = new LanguageContext(ctx);
    return [
      contextPlugin(lc),
      part("lsp.completion", assistExtensions(lc)),
      part("lsp.inlayHints", inlayHints(lc)),
      part("lsp.codeVision", codeVision(lc)),
      part("lsp.occurrences", occurrences(lc)),
      missingToolNotices(lc),
    ];
  },
});

// The panels open in the Editor Panels window when their stores say so.
registerEditorPanel({
  id: "problems",
  title: () => text("editor.problems.title"),
  icon: "warn",
  View: ProblemsWindow,
  useBadge: useProblemsBadge,
  visibility: storeVisibility(
    problemsWindow,
    (v) => v !== null,
    () => null,
  ),
});
registerDialog({ id: "editor.inspectCode", order: 57, View: InspectCodeDialog });
registerStatusItem({
  id: "lsp-status",
  side: "right",
  priority: 5,
  get title() {
    return text("lsp.status.title");
  },
  render: () => createElement(LspStatusItem),
});

const step = (direction: 1 | -1) => () => stepFocusedProblem(direction);

const ACTIONS = [
  { id: "InspectCode", key: "editor.problems.inspect", run: openInspectCode },
  {
    id: "ActivateProblemsViewToolWindow",
    key: "editor.problems.title",
    run: () => {
      const t = activeThreadId();
      if (t) openProblems(t, "file");
    },
  },
  {
    id: "GotoDeclaration",
    key: "keymap.action.GotoDeclaration",
    chord: "Ctrl+B",
    when: "hasEditor",
    menu: "view" as const,
    run: (_via: string, inv?: Invocation) => void gotoDeclaration(caretToInvocation(inv)),
  },
  {
    id: "FindUsages",
    key: "menu.edit.findUsages",
    chord: "Alt+F7",
    when: "hasEditor",
    run: () => void findUsages(),
  },
  { id: "GotoNextError", key: "editor.diagnostics.next", chord: "F2", run: step(1) },
  { id: "GotoPreviousError", key: "editor.diagnostics.previous", chord: "Shift+F2", run: step(-1) },
];

registerAction(
  ACTIONS.map((a) => ({
    id: a.id,
    get title() {
      return text(a.key);
    },
    chord: a.chord,
    when: "when" in a ? a.when : undefined,
    menu: "menu" in a ? a.menu : a.chord ? undefined : ("view" as const),
    run: a.run,
  })),
);
