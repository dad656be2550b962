// What navigation puts in the workbench: the actions of implementations, super methods, hierarchies,
// structure and usages; the chooser and Quick Definition popups; the Find Usages, Call Hierarchy and
// Type Hierarchy panels and the Structure tool window; and the kept usage highlights in every editor.
import "./navigation.css";
import { registerAction, type Invocation } from "../../floor/actions";
import { registerDialog } from "../../floor/dialogs";
import { registerEditorPanel } from "../../floor/editorPanels";
import { lazyView } from "../../floor/lazyView";
import { registerToolWindow, showToolWindow, storeVisibility } from "../../floor/toolWindows";
import { text } from "../../i18n";
import { caretToInvocation, closeUsages, setDeclarationFallback, usageTabs } from "../lsp/navigation";
import { declarationBySyntax } from "./fallback";
import { FindUsagesWindow, stepUsages } from "../lsp/NavigationWindows";
import { registerEditorContribution } from "../service";
import { ChooserPopup } from "./Chooser";
import { gotoImplementation, gotoSuperMethod, gotoTypeDeclaration } from "./goto";
import { hierarchies, openHierarchy, stepHierarchy } from "./hierarchy";
import { navigationLinks } from "./links";
import { registerResultsWindow, stepOccurrence } from "./occurrences";
import { inheritorMarkers } from "./markers";
import { gotoEnclosing, moveToMember } from "./structure";
import { openFileStructure, StructureWindow } from "./StructureWindow";
import { gotoTest } from "./tests";
import { showUsages } from "./usages";

setDeclarationFallback(declarationBySyntax);

registerEditorContribution({
  id: "navigation.markers",
  order: 64,
  extensions: inheritorMarkers,
});
registerEditorContribution({
  id: "navigation.links",
  order: 65,
  extensions: (ctx) => (ctx.large || ctx.virtual ? [] : [navigationLinks()]),
});

registerDialog({ id: "editor.navigation.chooser", order: 59, View: ChooserPopup });

registerEditorPanel({
  id: "usages",
  title: () => text("editor.usages.title"),
  View: FindUsagesWindow,
  visibility: {
    shown: () => usageTabs.get().tabs.length > 0,
    show: () => undefined,
    hide: closeUsages,
    subscribe: usageTabs.subscribe,
  },
});
// The hierarchy panels' views come with the first one shown.
const CallHierarchyWindow = lazyView(() => import("./HierarchyWindow").then((m) => m.CallHierarchyWindow));
const TypeHierarchyWindow = lazyView(() => import("./HierarchyWindow").then((m) => m.TypeHierarchyWindow));
for (const [id, kind, key, View] of [
  ["hierarchy.calls", "call", "editor.navigation.hierarchy.window", CallHierarchyWindow],
  ["hierarchy.types", "type", "editor.navigation.hierarchy.typeWindow", TypeHierarchyWindow],
] as const)
  registerEditorPanel({
    id,
    title: () => text(key),
    View,
    visibility: storeVisibility(
      hierarchies[kind],
      (v) => v !== null,
      () => null,
    ),
  });

registerResultsWindow("usages", { shown: () => usageTabs.get().tabs.length > 0, step: stepUsages });
registerResultsWindow("hierarchy.calls", {
  shown: () => hierarchies.call.get() !== null,
  step: (d) => stepHierarchy("call", d),
});
registerResultsWindow("hierarchy.types", {
  shown: () => hierarchies.type.get() !== null,
  step: (d) => stepHierarchy("type", d),
});

registerToolWindow({
  id: "structure",
  anchor: "left",
  order: 20,
  title: () => text("editor.structure.title"),
  stripe: "shown",
  startsHidden: true,
  View: StructureWindow,
});

const ACTIONS: { id: string; key: string; menu?: "view"; when?: string; run: () => unknown }[] = [
  { id: "GotoImplementation", key: "keymap.action.GotoImplementation", run: gotoImplementation },
  { id: "GotoTypeDeclaration", key: "keymap.action.GotoTypeDeclaration", run: gotoTypeDeclaration },
  { id: "GotoSuperMethod", key: "keymap.action.GotoSuperMethod", run: gotoSuperMethod },
  { id: "CallHierarchy", key: "keymap.action.CallHierarchy", when: "hasEditor", run: () => openHierarchy("call") },
  { id: "TypeHierarchy", key: "keymap.action.TypeHierarchy", run: () => openHierarchy("type") },
  { id: "MethodDown", key: "keymap.action.MethodDown", run: () => moveToMember(1) },
  { id: "MethodUp", key: "keymap.action.MethodUp", run: () => moveToMember(-1) },
  { id: "GotoEnclosingElement", key: "keymap.action.GotoEnclosingElement", run: gotoEnclosing },
  { id: "GotoTest", key: "keymap.action.GotoTest", run: gotoTest },
  { id: "FileStructurePopup", key: "keymap.action.FileStructurePopup", run: openFileStructure },
  {
    id: "ActivateStructureToolWindow",
    key: "keymap.action.ActivateStructureToolWindow",
    menu: "view",
    run: () => showToolWindow("structure", true),
  },
  { id: "ShowUsages", key: "keymap.action.ShowUsages", run: showUsages },
  { id: "NextOccurence", key: "keymap.action.NextOccurence", run: () => stepOccurrence(1) },
  { id: "PreviousOccurence", key: "keymap.action.PreviousOccurence", run: () => stepOccurrence(-1) },
];

registerAction(
  ACTIONS.map((a) => ({
    id: a.id,
    get title() {
      return text(a.key);
    },
    menu: a.menu,
    when: a.when,
    // The promise lets the floor know when the work it started is done. A mouse binding's click
    // puts the caret where it was first.
    run: (_via: string, inv?: Invocation) => {
      caretToInvocation(inv);
      return a.run();
    },
  })),
);
