// Where the Keymap page lists an action: a path of groups ("Main Menu" ▸ "Edit" ▸ "Find"), from the
// action's category or one its id gives.

const CATEGORY_OF: Record<string, readonly string[]> = {
  File: ["SaveDocument", "SaveAll"],
  Window: ["CloseContent", "CloseAllEditors"],
  Edit: [
    "Undo",
    "Redo",
    "$Cut",
    "$Copy",
    "$Paste",
    "$SelectAll",
    "UndoWorkspaceEdit",
    "RedoWorkspaceEdit",
    "PasteMultiple",
    "EditorPasteSimple",
    "CopyReference",
  ],
  Find: [
    "Find",
    "Replace",
    "FindNext",
    "FindPrevious",
    "FindUsages",
    "ShowUsages",
    "HighlightUsagesInFile",
    "NextOccurence",
    "PreviousOccurence",
    "GotoNextElementUnderCaretUsage",
    "GotoPrevElementUnderCaretUsage",
    "SelectNextOccurrence",
    "SelectAllOccurrences",
    "UnselectPreviousOccurrence",
  ],
  Navigate: [
    "GotoFile",
    "GotoDeclaration",
    "GotoLine",
    "Back",
    "Forward",
    "JumpToLastChange",
    "GotoImplementation",
    "GotoTypeDeclaration",
    "GotoSymbol",
    "GotoTest",
    "GotoSuperMethod",
    "MethodDown",
    "MethodUp",
    "GotoEnclosingElement",
    "CallHierarchy",
    "TypeHierarchy",
    "RecentFiles",
    "FileStructurePopup",
    "GotoNextError",
    "GotoPreviousError",
  ],
  Code: [
    "ReformatCode",
    "ShowReformatFileDialog",
    "OptimizeImports",
    "CodeCleanup",
    "Generate",
    "SurroundWith",
    "SurroundWithLiveTemplate",
    "InsertLiveTemplate",
    "EmmetUpdateTag",
    "CommentByLineComment",
    "CommentByBlockComment",
    "ShowIntentionActions",
    "ShowErrorDescription",
    "ParameterInfo",
    "QuickImplementations",
    "QuickJavaDoc",
    "ExpressionTypeInfo",
    "Unwrap",
    "MoveElementLeft",
    "MoveElementRight",
    "MoveLineUp",
    "MoveLineDown",
    "MoveStatementUp",
    "MoveStatementDown",
    "InspectCode",
    "InspectFile",
    "RerunInspection",
  ],
  "Code Completion": ["CodeCompletion", "HippieCompletion", "HippieBackwardCompletion"],
  Refactor: [
    "RenameElement",
    "Refactorings.QuickListPopupAction",
    "IntroduceVariable",
    "IntroduceConstant",
    "SafeDelete",
    "ExtractMethod",
    "ChangeSignature",
  ],
  View: ["ToggleDistractionFreeMode"],
  "Tool Windows": ["ActivateStructureToolWindow", "ActivateTODOToolWindow", "ActivateProblemsViewToolWindow"],
};

const BY_ID = new Map(Object.entries(CATEGORY_OF).flatMap(([c, ids]) => ids.map((id) => [id, c] as const)));

const BY_PREFIX: ReadonlyArray<[RegExp, string]> = [
  [/^(file|welcome)\./, "File"],
  [/^vcs\./, "VCS"],
  [/^(toolwindow|layout)\./, "Tool Windows"],
  [/^project\./, "Project View"],
  [/^navigate\./, "Navigate"],
  [/^terminal\./, "Terminal"],
  [/^vim\./, "Vim"],
  [/^diff\./, "Diff"],
  [/^todo\./, "TODO"],
  [/^Image/, "Image Viewer"],
  [/^Markdown/, "Markdown"],
  [/^(Editor[A-Z]|ToggleReadOnlyAttribute$)/, "Editor Actions"],
];

function categoryOf(id: string, given?: string): string | undefined {
  if (given) return given;
  return BY_ID.get(id) ?? BY_PREFIX.find(([re]) => re.test(id))?.[1];
}

const MAIN_MENU = ["File", "Edit", "View", "Navigate", "Code", "Refactor", "Run", "Tools", "Git", "Window", "Help"];
const UNDER: Record<string, readonly string[]> = {
  Find: ["Edit", "Find"],
  Bookmarks: ["Navigate", "Bookmarks"],
  Folding: ["Code", "Folding"],
  "Code Completion": ["Code", "Code Completion"],
  Debug: ["Run", "Debugging Actions"],
  Test: ["Run", "Testing"],
  VCS: ["Git"],
};

/** @testOnly */
export function groupPath(id: string, given?: string): string[] {
  if (id.startsWith("plugin.")) return ["Plugins", given ?? "Other"];
  const category = categoryOf(id, given);
  if (!category) return id.startsWith("editor.") ? ["Editor Actions"] : ["tarnwick"];
  if (MAIN_MENU.includes(category)) return ["Main Menu", category];
  if (UNDER[category]) return ["Main Menu", ...UNDER[category]];
  if (category === "Editor" || category === "Editor Actions") return ["Editor Actions"];
  if (category === "Tool Windows") return ["Tool Windows"];
  if (category === "Terminal" || category === "Vim") return ["Plugins", category];
  if (category === "Plugins") return ["Plugins"];
  if (category === "Project View") return ["Other", "Project View Popup Menu"];
  return ["Other", category];
}

const ORDER = [
  "Main Menu",
  "Editor Actions",
  "Tool Windows",
  "Other",
  "Plugins",
  "tarnwick",
  ...MAIN_MENU,
  "Find",
  "Bookmarks",
  "Folding",
  "Code Completion",
  "Debugging Actions",
  "Testing",
];

// Known groups in their order, the others after them by name.
function compareGroups(a: string, b: string): number {
  const ia = ORDER.indexOf(a);
  const ib = ORDER.indexOf(b);
  if (ia >= 0 && ib >= 0) return ia - ib;
  if (ia >= 0) return -1;
  if (ib >= 0) return 1;
  return a.localeCompare(b);
}

// The catalog key of a known group: lower case, words joined in camelCase ("main-menu" → mainMenu).
export function groupKey(name: string): string {
  const words = name.toLowerCase().split(/\s+/);
  return `settings.keymap.group.${words[0]}${words
    .slice(1)
    .map((w) => w[0].toUpperCase() + w.slice(1))
    .join("")}`;
}

export interface GroupNode<T> {
  name: string;
  path: string;
  groups: GroupNode<T>[];
  items: T[];
}

export function groupTree<T extends { id: string; label: string; category?: string }>(items: T[]): GroupNode<T>[] {
  const root: GroupNode<T> = { name: "", path: "", groups: [], items: [] };
  for (const item of items) {
    let node = root;
    for (const name of groupPath(item.id, item.category)) {
      let next = node.groups.find((g) => g.name === name);
      if (!next) {
        next = { name, path: node.path ? `${node.path} | ${name}` : name, groups: [], items: [] };
        node.groups.push(next);
      }
      node = next;
    }
    node.items.push(item);
  }
  const sort = (n: GroupNode<T>) => {
    n.groups.sort((a, b) => compareGroups(a.name, b.name));
    n.items.sort((a, b) => a.label.localeCompare(b.label));
    n.groups.forEach(sort);
  };
  sort(root);
  return root.groups;
}
