// What the editor puts in the workbench: its area under the stage, the viewers, its dialogs, the
// status-bar widgets, the Save and navigation actions, and the version-control
// seams (Jump to Source, saving before an operation, refreshing on file changes).
import { EditorView } from "@codemirror/view";
import { createElement } from "react";
import { registerFocuser } from "../components";
import { actionsChanged, registerAction, runAction } from "../floor/actions";
import { shownChord } from "../keymap/api";
import { lazyDialog, registerDialog } from "../floor/dialogs";
import { menuItem, registerMenu, registerMenuItems, SEPARATOR } from "../floor/menus";
import { registerStatusItem } from "../floor/statusItems";
import { lazyView } from "../floor/lazyView";
import { registerEditorPanel } from "../floor/editorPanels";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { text } from "../i18n";
import { setSourceOpener } from "../vcs/actions/context";
import { setBeforeOperation, setFileChangeSource } from "../vcs/refresh";
import { onFsChanged } from "./api";
import {
  activeThreadId,
  areaOf,
  closeInGroup,
  lastEdit,
  locate,
  navigate,
  openInEditor,
  saveAllOfThread,
  startAreas,
} from "./area";
import { reportSaveFailure } from "./document";
import { EditorArea } from "./EditorArea";
import { startAreaSize } from "./areaSize";
import { FindResultsWindow } from "./find/FindResults";
import { findResults } from "./find/findBar";
import { editorDialog, GoToLineDialog, UnsavedDialog, WritableDialog } from "./EditorDialogs";
import { IndexStatusItem } from "./IndexStatusItem";
import { hasFocusedImageViewer, IMAGE_ACTIONS, ImageViewer, runImageAction } from "./ImageViewer";
import "./lsp/contributions";
import "./lsp/assistContributions";
import "./navigation/contributions";
import "./problems/contributions";
import "./todo/contributions";
import "./refactor/contributions";
import "./diff/contributions";
import "./history/contributions";
import "./edit/readOnly";
import { chooseMarkdownLayout, hasFocusedMarkdownViewer, isMarkdown } from "./markdown/references";
import { liveExtensions } from "./markdown/live";
import { focusedGroup, groups, tabKey } from "./layout";
import { documentManager, managersOf, modelById } from "./manager";
import { activeEditor, registerEditorContribution } from "./service";
import { startSlots } from "./slots";
import { startEditorOff } from "./benchOff";
import { allFileTemplates, fileTemplatesSaved, fileTemplateStore } from "./templates/files";
import { newFileItems, newFromTemplate, NewFromTemplateDialog } from "./templates/NewFromTemplate";
import { followEmmetLanguages } from "./templates/emmetLoad";
import { TEMPLATE_PAGE_NAMES, templateSettingsPage } from "./templates/templatePages";
import { UpdateTagDialog } from "./templates/UpdateTagDialog";
import { CaretItem, EncodingItem, IndentItem, LineEndingItem, ReadOnlyItem } from "./StatusItems";
import { TextViewer } from "./TextViewer";
import { hexMatches, imageMatches, registerViewer } from "./viewers";
import { installVim } from "./vim/contributions";

registerViewer({ id: "text", matches: () => true, priority: 0, document: true, View: TextViewer });
registerViewer({ id: "image", matches: imageMatches, priority: 10, document: false, View: ImageViewer });
// The hex view comes with the first binary file opened.
registerViewer({
  id: "hex",
  matches: hexMatches,
  priority: 20,
  document: false,
  View: lazyView(() => import("./HexViewer").then((m) => m.HexViewer)),
});
registerViewer({
  id: "markdown",
  matches: (path, probe) => isMarkdown(path) && !probe?.binary,
  priority: 5,
  document: true,
  // Its script (the preview's sanitizer and diagrams among it) comes with the first Markdown file.
  View: lazyView(() => import("./markdown/MarkdownViewer").then((m) => m.MarkdownViewer)),
});

registerToolWindow({ id: "editor", anchor: "bottom", order: 5, View: EditorArea });
followEmmetLanguages();
startEditorOff();
registerEditorContribution({ id: "markdown.live", order: 90, extensions: (ctx) => liveExtensions(ctx.path) });

// The Markdown viewer's layouts, for the viewer that has the focus.
for (const [id, titleKey, layout] of [
  ["MarkdownLayoutEditorOnly", "editor.action.markdownEditorOnly", "editor"],
  ["MarkdownLayoutEditorAndPreview", "editor.action.markdownSplit", "split"],
  ["MarkdownLayoutPreviewOnly", "editor.action.markdownPreviewOnly", "preview"],
] as const)
  registerAction({
    id,
    get title() {
      return text(titleKey);
    },
    enabled: hasFocusedMarkdownViewer,
    run: () => chooseMarkdownLayout(layout),
  });
// The image viewer's zoom and chessboard, for the viewer that has the focus.
for (const id of IMAGE_ACTIONS)
  registerAction({
    id,
    get title() {
      return text(`keymap.action.${id}`);
    },
    when: "!editorFocus",
    enabled: hasFocusedImageViewer,
    run: () => runImageAction(id),
  });
registerEditorPanel({
  id: "findResults",
  title: () => text("editor.panel.findResults"),
  View: FindResultsWindow,
  visibility: storeVisibility(
    findResults,
    (v) => v !== null,
    () => null,
  ),
});
// A code editor given the focus back keeps its caret; a press on its gutter or scroller left the
// focus on those, which take no keys: its text takes it.
registerFocuser((el) => {
  const editor = el.closest<HTMLElement>(".cm-editor");
  const view = editor ? EditorView.findFromDOM(editor) : null;
  view?.focus();
  return view !== null;
});
registerDialog({ id: "editor.goToLine", order: 50, View: GoToLineDialog });
registerDialog({ id: "editor.unsaved", order: 52, View: UnsavedDialog });
registerDialog({ id: "editor.writable", order: 53, View: WritableDialog });
registerDialog({ id: "editor.newFromTemplate", order: 54, View: NewFromTemplateDialog });
registerDialog({
  id: "editor.templateSettings",
  order: 55,
  View: lazyDialog(
    templateSettingsPage,
    (id) => id !== null,
    () => import("./templates/TemplateSettings").then((m) => m.TemplateSettingsDialog),
  ),
});
registerDialog({ id: "editor.updateTag", order: 56, View: UpdateTagDialog });

// File › New: the file templates by group and "New from Template…".
registerMenuItems({
  menu: "file",
  slot: "new",
  order: 10,
  watch: [fileTemplatesSaved],
  items: () => [
    SEPARATOR,
    ...newFileItems(allFileTemplates(fileTemplateStore()), (templateId) =>
      newFromTemplate.set(templateId ? { templateId } : {}),
    ),
  ],
});

// The template pages open from the File menu until the settings window lists its pages from a registry.
for (const p of TEMPLATE_PAGE_NAMES)
  registerAction({
    id: `settings.${p.id}`,
    get title() {
      return text(`${p.titleKey}.open`);
    },
    menu: "file",
    run: () => templateSettingsPage.set(p.id),
  });

const widget = (id: string, titleKey: string, priority: number, View: () => ReturnType<typeof CaretItem>) =>
  registerStatusItem({
    id,
    side: "right",
    priority,
    get title() {
      return text(titleKey);
    },
    render: () => createElement(View),
  });
widget("editor.caret", "editor.status.widget.caret", 20, CaretItem);
widget("editor.lineEnding", "editor.status.widget.lineEnding", 30, LineEndingItem);
widget("editor.encoding", "editor.status.widget.encoding", 40, EncodingItem);
widget("editor.indent", "editor.status.widget.indent", 50, IndentItem);
widget("editor.readOnly", "editor.status.widget.readOnly", 55, ReadOnlyItem);
widget("editor.index", "editor.status.widget.index", 60, IndexStatusItem);

// The focused editor's document, else the active tab's.
function currentModel() {
  const a = activeEditor.get();
  if (a) return modelById(a.ctx.doc);
  const threadId = activeThreadId();
  if (!threadId) return null;
  const g = focusedGroup(areaOf(threadId));
  const tab = g.tabs.find((t) => tabKey(t) === g.active);
  return tab ? documentManager(threadId, tab.root).get(tab.path) : null;
}

const hasThread = () => activeThreadId() !== null;

const ACTIONS = [
  {
    id: "SaveDocument",
    titleKey: "editor.action.save",
    chord: "Ctrl+S",
    enabled: () => {
      const a = activeEditor.get();
      return !!a && !a.ctx.readOnly;
    },
    run: () => {
      const m = currentModel();
      m?.save("explicit").catch((e) => reportSaveFailure(m.path, e));
    },
  },
  {
    id: "SaveAll",
    titleKey: "editor.action.saveAll",
    chord: "Ctrl+Shift+S",
    enabled: hasThread,
    run: () => {
      const t = activeThreadId();
      if (t) void saveAllOfThread(t);
    },
  },
  {
    id: "GotoLine",
    titleKey: "editor.action.goToLine",
    chord: "Ctrl+G",
    enabled: () => activeEditor.get() !== null,
    run: () => editorDialog.set({ kind: "goToLine" }),
  },
  {
    id: "Back",
    titleKey: "editor.action.back",
    chord: "Ctrl+Alt+ArrowLeft",
    enabled: hasThread,
    run: () => {
      const t = activeThreadId();
      if (t) navigate(t, -1);
    },
  },
  {
    id: "Forward",
    titleKey: "editor.action.forward",
    chord: "Ctrl+Alt+ArrowRight",
    enabled: hasThread,
    run: () => {
      const t = activeThreadId();
      if (t) navigate(t, 1);
    },
  },
  {
    id: "JumpToLastChange",
    titleKey: "editor.action.lastEdit",
    chord: "Ctrl+Shift+Backspace",
    enabled: () => {
      const t = activeThreadId();
      return t !== null && lastEdit.has(t);
    },
    run: () => {
      const t = activeThreadId();
      const at = t ? lastEdit.get(t) : undefined;
      if (t && at) openInEditor(t, at.root, at.path, { explicit: true, at: { line: at.line, col: at.col } });
    },
  },
];

for (const a of ACTIONS)
  registerAction({
    id: a.id,
    get title() {
      return text(a.titleKey);
    },
    chord: a.chord,
    enabled: a.enabled,
    run: a.run,
  });
activeEditor.subscribe(actionsChanged);

// Closing the shown tab, or every tab, as the tab's close button does (unsaved changes are asked about).
registerAction([
  {
    id: "CloseContent",
    get title() {
      return text("keymap.action.CloseContent");
    },
    when: "hasEditor",
    run: () => {
      const t = activeThreadId();
      const g = t ? focusedGroup(areaOf(t)) : null;
      if (t && g?.active) void closeInGroup(t, g.id, g.active, "close");
    },
  },
  {
    id: "CloseAllEditors",
    get title() {
      return text("keymap.action.CloseAllEditors");
    },
    when: "hasEditor",
    run: async () => {
      const t = activeThreadId();
      if (!t) return;
      for (const g of groups(areaOf(t).layout)) if (g.active) await closeInGroup(t, g.id, g.active, "all");
    },
  },
]);

registerMenuItems({
  menu: "file",
  slot: "close",
  order: 1,
  watch: [activeEditor],
  items: () => [
    menuItem("file.save", text("editor.action.save"), () => void runAction("SaveDocument", "menu"), {
      disabled: !ACTIONS[0].enabled(),
      shortcut: shownChord("SaveDocument"),
    }),
    menuItem("file.saveAll", text("editor.action.saveAll"), () => void runAction("SaveAll", "menu"), {
      shortcut: shownChord("SaveAll"),
    }),
    SEPARATOR,
  ],
});

registerMenu({
  id: "navigate",
  after: "view",
  menu: () => ({
    id: "navigate",
    label: text("editor.menu.navigate"),
    items: ACTIONS.filter((a) => a.id !== "SaveDocument" && a.id !== "SaveAll").map((a) =>
      menuItem(`navigate.${a.id}`, text(a.titleKey), () => void runAction(a.id, "menu"), {
        disabled: !a.enabled(),
        shortcut: shownChord(a.id),
      }),
    ),
  }),
  watch: [activeEditor],
});

let started = false;

// Window-wide: saving when the window loses focus, reading from disk when it gains it, and the
// version-control seams. The actions' keys are the keymap's.
function startEditor(): () => void {
  if (started) return () => undefined;
  started = true;
  const stops = [startAreas(), startAreaSize(), startSlots(), installVim()];
  const onBlur = () => {
    const t = activeThreadId();
    if (t) for (const m of managersOf(t)) m.autoSaveOnBlur();
  };
  const onFocus = () => {
    const t = activeThreadId();
    if (t) for (const m of managersOf(t)) m.syncFromDisk();
  };
  window.addEventListener("blur", onBlur);
  window.addEventListener("focus", onFocus);
  setSourceOpener((path) => {
    const t = activeThreadId();
    const at = t ? locate(t, path) : null;
    if (!t || !at) return false;
    openInEditor(t, at.root, at.path);
    return true;
  });
  setBeforeOperation(() => {
    const t = activeThreadId();
    return t ? saveAllOfThread(t) : Promise.resolve();
  });
  setFileChangeSource((listener) =>
    onFsChanged((e) => listener([...(e.created ?? []), ...(e.modified ?? []), ...(e.removed ?? [])])),
  );
  return () => {
    started = false;
    stops.forEach((s) => s());
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("focus", onFocus);
    setSourceOpener(null);
  };
}

startEditor();
