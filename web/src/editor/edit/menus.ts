// The editor's two pop-up menus, built pure from what the host says about the editor: the text
// area's (clipboard, Copy / Paste Special, folding, and what other areas contribute) and the gutter's
// (soft wrap and the gutter settings).
import { menuItem, SEPARATOR, submenu, type MenuItem } from "../../floor/menus";
import { text } from "../../i18n";

interface TextMenuInput {
  readOnly: boolean;
  hasSelection: boolean;
  // A selection over more than one line (Fold Selection needs one).
  multiLineSelection: boolean;
  folding: boolean;
  columnMode: boolean;
  shortcut(actionId: string): string | undefined;
  run(id: string): void;
  // A registered action as a row (its title unless a label is given, its chord, disabled when it
  // cannot run here); none for an action no area registers.
  action(id: string, label?: string): MenuItem | null;
  // Whether the document is a thread's file that is not virtual (Show History).
  historyTarget: boolean;
  // Contributed entries, appended in order (the Git submenu among them).
  contributed: readonly MenuItem[];
}

// Rows of registered actions; "-" separates. A submenu without rows is left out.
function actionRows(i: TextMenuInput, ids: readonly (string | [string, string])[]): MenuItem[] {
  return tidy(
    ids.flatMap((x) => {
      if (x === "-") return [SEPARATOR];
      const row = typeof x === "string" ? i.action(x) : i.action(x[0], text(x[1]));
      return row ? [row] : [];
    }),
  );
}

function actionSubmenu(i: TextMenuInput, id: string, labelKey: string, ids: readonly (string | [string, string])[]) {
  const rows = actionRows(i, ids);
  return rows.length ? [submenu(id, text(labelKey), rows)] : [];
}

// A disabled row with the reason it cannot run.
const disabledWith = (id: string, label: string, reason: string, shortcut?: string): MenuItem => ({
  kind: "item",
  id,
  label,
  disabled: true,
  reason,
  shortcut,
});

// No separator leads, trails or doubles.
function tidy(items: readonly MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const item of items) {
    if (item.kind === "separator" && (out.length === 0 || out[out.length - 1].kind === "separator")) continue;
    out.push(item);
  }
  while (out.length && out[out.length - 1].kind === "separator") out.pop();
  return out;
}

export function textMenu(i: TextMenuInput): MenuItem[] {
  const nothing = text("editor.contextMenu.noSelection");
  const ro = text("editor.contextMenu.readOnly");
  const act = (id: string, labelKey: string, enabled = true, reason = text("editor.contextMenu.notNow")) =>
    enabled
      ? menuItem(`editor.menu.${id}`, text(labelKey), () => i.run(id), { shortcut: i.shortcut(id) })
      : disabledWith(`editor.menu.${id}`, text(labelKey), reason, i.shortcut(id));
  const cut = i.readOnly
    ? disabledWith("editor.menu.cut", text("editor.contextMenu.cut"), ro, "Ctrl+X")
    : !i.hasSelection
      ? disabledWith("editor.menu.cut", text("editor.contextMenu.cut"), nothing, "Ctrl+X")
      : menuItem("editor.menu.cut", text("editor.contextMenu.cut"), () => i.run("cut"), { shortcut: "Ctrl+X" });
  const copy = i.hasSelection
    ? menuItem("editor.menu.copy", text("editor.contextMenu.copy"), () => i.run("copy"), { shortcut: "Ctrl+C" })
    : disabledWith("editor.menu.copy", text("editor.contextMenu.copy"), nothing, "Ctrl+C");
  const paste = i.readOnly
    ? disabledWith("editor.menu.paste", text("editor.contextMenu.paste"), ro, "Ctrl+V")
    : menuItem("editor.menu.paste", text("editor.contextMenu.paste"), () => i.run("paste"), { shortcut: "Ctrl+V" });
  const special = submenu("editor.menu.special", text("editor.contextMenu.copyPasteSpecial"), [
    menuItem("editor.menu.copyPath", text("editor.contextMenu.copyPath"), () => i.run("copyPath")),
    act("CopyReference", "editor.action.copyReference"),
    act("PasteMultiple", "editor.action.pasteFromHistory", !i.readOnly, ro),
    act("EditorPasteSimple", "editor.action.pasteAsPlainText", !i.readOnly, ro),
  ]);
  const column = menuItem(
    "editor.menu.EditorToggleColumnMode",
    text("editor.contextMenu.columnSelection"),
    () => i.run("EditorToggleColumnMode"),
    { checked: i.columnMode, shortcut: i.shortcut("EditorToggleColumnMode") },
  );
  const folding = i.folding
    ? submenu("editor.menu.folding", text("editor.contextMenu.folding"), [
        menuItem("editor.menu.expand", text("editor.contextMenu.expand"), () => i.run("unfold")),
        menuItem("editor.menu.collapse", text("editor.contextMenu.collapse"), () => i.run("fold")),
        menuItem("editor.menu.expandAll", text("editor.contextMenu.expandAll"), () => i.run("unfoldAll")),
        menuItem("editor.menu.collapseAll", text("editor.contextMenu.collapseAll"), () => i.run("foldAll")),
        SEPARATOR,
        i.multiLineSelection
          ? menuItem("editor.menu.foldSelection", text("editor.contextMenu.foldSelection"), () =>
              i.run("foldSelection"),
            )
          : disabledWith("editor.menu.foldSelection", text("editor.contextMenu.foldSelection"), nothing),
      ])
    : null;
  const editing = [
    act("EditorDuplicate", "editor.action.duplicateLine", !i.readOnly, ro),
    act("EditorJoinLines", "editor.action.joinLines", !i.readOnly, ro),
    act("CommentByLineComment", "editor.action.commentByLine", !i.readOnly, ro),
    act("EditorToggleCase", "editor.action.toggleCase", !i.readOnly, ro),
    act("SurroundWith", "editor.action.surroundWith", !i.readOnly, ro),
  ];
  const goTo = actionSubmenu(i, "editor.menu.goTo", "editor.contextMenu.goTo", [
    ["GotoDeclaration", "editor.contextMenu.declarationOrUsages"],
    "GotoImplementation",
    "GotoTypeDeclaration",
    "GotoSuperMethod",
    "GotoTest",
    "-",
    "FindUsages",
    "CallHierarchy",
    "TypeHierarchy",
  ]);
  const refactor = [
    ...actionRows(i, [["RenameElement", "editor.contextMenu.rename"]]),
    ...actionSubmenu(i, "editor.menu.refactor", "editor.contextMenu.refactor", [
      ["Refactorings.QuickListPopupAction", "editor.contextMenu.refactorThis"],
      "-",
      "ChangeSignature",
      "IntroduceVariable",
      "IntroduceConstant",
      "ExtractMethod",
      "-",
      "SafeDelete",
    ]),
    ...actionRows(i, [["Generate", "editor.contextMenu.generate"]]),
  ];
  const history = i.historyTarget ? actionRows(i, [["vcs.localHistory", "editor.action.showHistory"]]) : [];
  return tidy([
    cut,
    copy,
    paste,
    SEPARATOR,
    special,
    column,
    SEPARATOR,
    ...goTo,
    SEPARATOR,
    ...(folding ? [folding, SEPARATOR] : []),
    ...refactor,
    SEPARATOR,
    ...editing,
    SEPARATOR,
    ...history,
    ...i.contributed,
  ]);
}

interface GutterToggle {
  key: string;
  labelKey: string;
  fallback: boolean;
}

const GUTTER_TOGGLES: readonly GutterToggle[] = [
  { key: "editor.appearance.lineNumbers", labelKey: "editor.gutter.lineNumbers", fallback: true },
  { key: "editor.showGutterIcons", labelKey: "editor.gutter.gutterIcons", fallback: true },
  { key: "editor.folding.showOutline", labelKey: "editor.gutter.foldingOutline", fallback: true },
  { key: "editor.appearance.indentGuides", labelKey: "editor.gutter.indentGuides", fallback: true },
  { key: "editor.showWhitespace", labelKey: "editor.gutter.whitespaces", fallback: false },
  { key: "editor.appearance.methodSeparators", labelKey: "editor.gutter.methodSeparators", fallback: false },
  { key: "editor.breadcrumbs.show", labelKey: "editor.gutter.breadcrumbs", fallback: true },
];

interface GutterMenuInput {
  wraps: boolean;
  // Contributed items, after the editor's own.
  contributed?: readonly MenuItem[];
  value(key: string): unknown;
  toggleWrap(): void;
  set(key: string, value: boolean): void;
}

export function gutterMenu(i: GutterMenuInput): MenuItem[] {
  const noPage = text("editor.gutter.noSettingsPage");
  return [
    menuItem("editor.gutter.softWrap", text("editor.gutter.softWrap"), i.toggleWrap, { checked: i.wraps }),
    disabledWith("editor.gutter.configureSoftWraps", text("editor.gutter.configureSoftWraps"), noPage),
    SEPARATOR,
    ...GUTTER_TOGGLES.map((t) => {
      const v = i.value(t.key);
      const on = typeof v === "boolean" ? v : t.fallback;
      return menuItem(`editor.gutter.${t.key}`, text(t.labelKey), () => i.set(t.key, !on), { checked: on });
    }),
    SEPARATOR,
    disabledWith("editor.gutter.configureGutterIcons", text("editor.gutter.configureGutterIcons"), noPage),
    ...(i.contributed?.length ? [SEPARATOR, ...i.contributed] : []),
  ];
}
