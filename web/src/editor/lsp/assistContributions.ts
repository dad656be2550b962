// What the editor's information on request puts in the workbench: its editor extension (hints and
// popups at the caret), the Documentation window and the actions Quick Documentation, Quick
// Definition, Expression Type Info, Parameter Info and Highlight Usages in File with its next and
// previous usage.
import { registerAction } from "../../floor/actions";
import { registerToolWindow, storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { registerEditorContribution } from "../service";
import { DocumentationWindow } from "./DocumentationWindow";
import {
  docWindowShown,
  expressionType,
  infoExtensions,
  parameterInfo,
  quickDefinition,
  quickDocumentation,
} from "./info";
import { highlightUsagesExtensions, highlightUsagesInFile, stepUsage } from "./highlightUsages";
import "./assist.css";

registerEditorContribution({
  id: "lsp.info",
  order: 51,
  extensions: (ctx) => (ctx.large || ctx.virtual ? [] : [infoExtensions(), highlightUsagesExtensions()]),
});

registerToolWindow({
  id: "documentation",
  anchor: "right",
  order: 60,
  title: () => text("lsp.doc.label"),
  stripe: "onUse",
  visibility: storeVisibility(
    docWindowShown,
    (v) => v,
    (_, on) => on,
  ),
  View: DocumentationWindow,
});

const ACTIONS = [
  { id: "QuickJavaDoc", key: "lsp.action.quickDocumentation", run: quickDocumentation },
  { id: "QuickImplementations", key: "lsp.action.quickDefinition", run: quickDefinition },
  { id: "ExpressionTypeInfo", key: "lsp.action.expressionTypeInfo", run: expressionType },
  { id: "ParameterInfo", key: "lsp.action.parameterInfo", run: parameterInfo },
  { id: "HighlightUsagesInFile", key: "keymap.action.HighlightUsagesInFile", run: highlightUsagesInFile },
  {
    id: "GotoNextElementUnderCaretUsage",
    key: "keymap.action.GotoNextElementUnderCaretUsage",
    run: async () => stepUsage(1),
  },
  {
    id: "GotoPrevElementUnderCaretUsage",
    key: "keymap.action.GotoPrevElementUnderCaretUsage",
    run: async () => stepUsage(-1),
  },
];

registerAction(
  ACTIONS.map((a) => ({
    id: a.id,
    get title() {
      return text(a.key);
    },
    when: "hasEditor",
    run: () => void a.run(),
  })),
);
