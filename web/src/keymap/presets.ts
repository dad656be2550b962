// The six built-in keymaps, each its own bindings, its shared ones, and the project view's chords,
// which are merged in once (a chord the keymap already uses goes to the shared map). The keymaps
// shipped leave out the actions not built yet.
import { normaliseChord, type Platform } from "./chords";
import { UNBUILT_ACTIONS, withoutUnbuilt } from "./unbuilt";

export interface BuiltinKeymap {
  id: string;
  platform: Platform;
  nameKey: string;
  // chord → action id, without the unbuilt actions.
  bindings: ReadonlyMap<string, string>;
  shared: ReadonlyMap<string, string>;
  // The bindings as the keymap's data gives them, the unbuilt actions' included.
  data: { bindings: ReadonlyMap<string, string>; shared: ReadonlyMap<string, string> };
}

type Pairs = [chord: string, action: string][];

// "chord = action" lines.
function pairs(lines: string): Pairs {
  return lines
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "")
    .map((l) => {
      const at = l.lastIndexOf(" = ");
      return [l.slice(0, at), l.slice(at + 3)];
    });
}

// action → chords, the project view's list.
function actionChords(list: Record<string, string[]>): Pairs {
  return Object.entries(list).flatMap(([action, chords]) => chords.map((c): [string, string] => [c, action]));
}

const INTELLIJ_WINDOWS = pairs(`
Ctrl+S = SaveDocument
Alt+Shift+C = vcs.recentChanges
Ctrl+Shift+S = SaveAll
Ctrl+Shift+N = GotoFile
Ctrl+E = RecentFiles
Ctrl+Alt+L = ReformatCode
Ctrl+Alt+Shift+L = ShowReformatFileDialog
Ctrl+Alt+O = OptimizeImports
Ctrl+B = GotoDeclaration
Ctrl+Click = GotoDeclaration
Ctrl+G = GotoLine
Ctrl+Alt+ArrowLeft = Back
Ctrl+Alt+ArrowRight = Forward
Ctrl+Shift+Backspace = JumpToLastChange
Ctrl+Z = Undo
Ctrl+Shift+Z = Redo
Ctrl+Alt+B = GotoImplementation
Ctrl+Alt+Click = GotoImplementation
Ctrl+Shift+B = GotoTypeDeclaration
Ctrl+U = GotoSuperMethod
Alt+F7 = FindUsages
Ctrl+Alt+F7 = ShowUsages
Ctrl+Shift+F7 = HighlightUsagesInFile
Ctrl+Alt+ArrowDown = NextOccurence
Ctrl+Alt+ArrowUp = PreviousOccurence
Ctrl+Alt+H = CallHierarchy
Ctrl+H = TypeHierarchy
Ctrl+Alt+Shift+N = GotoSymbol
Ctrl+Shift+T = GotoTest
Alt+ArrowDown = MethodDown
Alt+ArrowUp = MethodUp
Alt+Enter = ShowIntentionActions
Shift+F6 = RenameElement
Ctrl+Alt+Shift+T = Refactorings.QuickListPopupAction
Alt+Insert = Generate
Ctrl+Alt+V = IntroduceVariable
Ctrl+Alt+C = IntroduceConstant
Alt+Delete = SafeDelete
Ctrl+Alt+M = ExtractMethod
Ctrl+F6 = ChangeSignature
Alt+J = SelectNextOccurrence
Ctrl+Alt+Shift+J = SelectAllOccurrences
Alt+Shift+J = UnselectPreviousOccurrence
Alt+Shift+Insert = EditorToggleColumnMode
Alt+Shift+ArrowUp = MoveLineUp
Alt+Shift+ArrowDown = MoveLineDown
Ctrl+Shift+ArrowUp = MoveStatementUp
Ctrl+Shift+ArrowDown = MoveStatementDown
Ctrl+/ = CommentByLineComment
Ctrl+Shift+/ = CommentByBlockComment
Ctrl+Shift+V = PasteMultiple
Ctrl+F = Find
Ctrl+R = Replace
Ctrl+F9 = build.buildProject
Shift+F10 = run.run
Ctrl+F2 = run.stop
Alt+Shift+F10 = run.chooseConfig
Shift+F9 = run.debug
F3 = FindNext
Ctrl+L = FindNext
Shift+F3 = FindPrevious
Ctrl+Shift+L = FindPrevious
Alt+Shift+. = EditorIncreaseFontSize
Alt+Shift+, = EditorDecreaseFontSize
Ctrl+F12 = FileStructurePopup
Alt+7 = ActivateStructureToolWindow
Ctrl+D = EditorDuplicate
Ctrl+Y = EditorDeleteLine
Ctrl+Shift+J = EditorJoinLines
Ctrl+Shift+U = EditorToggleCase
Ctrl+Shift+Enter = EditorCompleteStatement
Shift+Enter = EditorStartNewLine
Ctrl+Alt+Enter = EditorStartNewLineBefore
Ctrl+Enter = EditorSplitLine
Alt+Shift+G = EditorAddCaretPerSelectedLine
Ctrl Ctrl+ArrowUp = EditorCloneCaretAbove
Ctrl Ctrl+ArrowDown = EditorCloneCaretBelow
Ctrl+Shift+M = EditorMatchBrace
Ctrl+[ = EditorCodeBlockStart
Ctrl+] = EditorCodeBlockEnd
Ctrl+Shift+[ = EditorCodeBlockStartWithSelection
Ctrl+Shift+] = EditorCodeBlockEndWithSelection
Ctrl+M = EditorScrollToCenter
Insert = EditorToggleInsertState
Ctrl+Alt+Shift+ArrowLeft = MoveElementLeft
Ctrl+Alt+Shift+ArrowRight = MoveElementRight
Ctrl+Alt+Shift+C = CopyReference
Ctrl+Alt+Shift+V = EditorPasteSimple
Alt+/ = HippieCompletion
Alt+Shift+/ = HippieBackwardCompletion
Ctrl+Shift+Delete = Unwrap
Ctrl+Q = QuickJavaDoc
Ctrl+P = ParameterInfo
Ctrl+Space = CodeCompletion
Ctrl+Shift+I = QuickImplementations
Ctrl+Shift+P = ExpressionTypeInfo
Ctrl+Alt+T = SurroundWith
Ctrl+J = InsertLiveTemplate
Ctrl+Alt+J = SurroundWithLiveTemplate
Ctrl+Alt+Z = vcs.rollback
Ctrl+Alt+Shift+ArrowDown = vcs.nextChange
Ctrl+Alt+Shift+ArrowUp = vcs.prevChange
Alt+\` = vcs.operations
Ctrl+K = vcs.commit
Ctrl+Shift+K = vcs.push
Ctrl+Alt+K = vcs.commitAndPush
Alt+M = vcs.toggleAmend
Ctrl+T = vcs.update
Ctrl+Shift+\` = vcs.branches
Ctrl+Alt+N = vcs.newBranch
Alt+Shift+M = vcs.changelist.move
F7 = diff.nextDifference
Shift+F7 = diff.prevDifference
F2 = GotoNextError
Shift+F2 = GotoPreviousError
Ctrl+F1 = ShowErrorDescription
Alt+Shift+I = InspectFile
Alt+6 = ActivateProblemsViewToolWindow
Ctrl+= = ImageZoomIn
Ctrl+- = ImageZoomOut
Ctrl+0 = ImageActualSize
Ctrl+Alt+Shift+1 = MarkdownLayoutEditorOnly
Ctrl+Alt+Shift+2 = MarkdownLayoutEditorAndPreview
Ctrl+Alt+Shift+3 = MarkdownLayoutPreviewOnly
Alt+1 = toolwindow.project
Alt+9 = toolwindow.git
Alt+0 = toolwindow.commit
Alt+F12 = toolwindow.terminal
Ctrl+Shift+F12 = toolwindow.hideAll
Ctrl+Alt+S = file.settings
Ctrl+Shift+' = toolwindow.maximize
Shift+F12 = layout.restoreDefault
F12 = toolwindow.jumpToLast
Shift+Escape = toolwindow.hideActive`);

const INTELLIJ_WINDOWS_SHARED = pairs(`
Ctrl+Shift+T = terminal.new
Ctrl+F5 = run.rerun
`);

const PROJECT_WINDOWS: Record<string, string[]> = {
  "navigate.selectIn": ["Alt+F1"],
  "navigate.showFilePath": ["Ctrl+Alt+F12"],
  "project.newFile": ["Alt+Insert"],
  "project.newInThisDirectory": ["Ctrl+Alt+Insert"],
  "project.rename": ["Shift+F6"],
  "project.move": ["F6"],
  "project.delete": ["Delete"],
  "project.copyElement": ["F5"],
  "project.copy": ["Ctrl+C", "Ctrl+Insert"],
  "project.cut": ["Ctrl+X", "Shift+Delete"],
  "project.paste": ["Ctrl+V", "Shift+Insert"],
  "project.copyAbsolutePath": ["Ctrl+Shift+C"],
  "project.open": ["F4"],
  "project.findUsages": ["Alt+F7"],
  "project.reformatCode": ["Ctrl+Alt+L"],
  "project.optimizeImports": ["Ctrl+Alt+O"],
  "project.reloadFromDisk": ["Ctrl+Alt+Y"],
  "project.expandAll": ["Ctrl+="],
  "project.collapseAll": ["Ctrl+-"],
  "project.compareWith": ["Ctrl+D"],
};

const PROJECT_MACOS: Record<string, string[]> = {
  ...PROJECT_WINDOWS,
  "navigate.showFilePath": ["Meta+Alt+F12"],
  "project.newFile": ["Meta+N"],
  "project.newInThisDirectory": ["Ctrl+Alt+N"],
  "project.delete": ["Delete", "Backspace", "Meta+Backspace"],
  "project.copy": ["Meta+C"],
  "project.cut": ["Meta+X"],
  "project.paste": ["Meta+V"],
  "project.copyAbsolutePath": ["Meta+Shift+C"],
  "project.open": ["F4", "Meta+ArrowDown"],
  "project.reformatCode": ["Meta+Alt+L"],
  "project.reloadFromDisk": ["Meta+Alt+Y"],
  "project.expandAll": ["Meta+="],
  "project.collapseAll": ["Meta+-"],
  "project.compareWith": ["Meta+D"],
};

// The macOS layout puts Meta where Windows has Ctrl; a doubled modifier stays as it is.
function toMac(list: Pairs): Pairs {
  return list.map(([c, a]) => [/^(Ctrl|Alt|Meta|Shift) /.test(c) ? c : c.replace(/\bCtrl\b/g, "Meta"), a]);
}

const INTELLIJ_MACOS: Pairs = [
  ...toMac(INTELLIJ_WINDOWS.filter(([, a]) => a !== "toolwindow.commit")).map(([c, a]): [string, string] =>
    a === "GotoFile" ? ["Meta+Shift+O", a] : a === "OptimizeImports" ? ["Ctrl+Alt+O", a] : [c, a],
  ),
];

const INTELLIJ_MACOS_SHARED = pairs(`
Meta+0 = toolwindow.commit
Meta+T = terminal.new
Meta+R = run.rerun
`);

const VSCODE_WINDOWS = pairs(`
Ctrl+P = GotoFile
Ctrl+K S = SaveAll
Ctrl+K Ctrl+Q = JumpToLastChange
F12 = GotoDeclaration
Ctrl+. = ShowIntentionActions
F2 = RenameElement
Ctrl+D = SelectNextOccurrence
Ctrl+Shift+E = toolwindow.project
Ctrl+Shift+G = toolwindow.git
Ctrl+\` = toolwindow.terminal
Ctrl+B = toolwindow.hideAll
Ctrl+J = toolwindow.hideActive
`);

const VSCODE_MACOS = toMac(VSCODE_WINDOWS.filter(([, a]) => a !== "toolwindow.terminal")).concat([
  ["Ctrl+`", "toolwindow.terminal"],
]);

const PROJECT_VSCODE_MACOS: Record<string, string[]> = {
  "project.rename": ["Enter"],
  "project.delete": ["Meta+Backspace"],
  "project.copy": ["Meta+C"],
  "project.cut": ["Meta+X"],
  "project.paste": ["Meta+V"],
  "project.copyAbsolutePath": ["Meta+Alt+C"],
  "project.open": ["Meta+ArrowDown"],
  "project.findUsages": ["Alt+Shift+F12"],
  "project.reformatCode": ["Alt+Shift+F"],
  "project.optimizeImports": ["Alt+Shift+O"],
};

const PROJECT_VSCODE_WINDOWS: Record<string, string[]> = {
  ...PROJECT_VSCODE_MACOS,
  "project.rename": ["F2"],
  "project.delete": ["Delete"],
  "project.copy": ["Ctrl+C"],
  "project.cut": ["Ctrl+X"],
  "project.paste": ["Ctrl+V"],
  "project.copyAbsolutePath": ["Alt+Shift+C"],
  "project.open": [],
};

const ECLIPSE_WINDOWS = pairs(`
Ctrl+Shift+R = GotoFile
F3 = GotoDeclaration
Ctrl+1 = ShowIntentionActions
Alt+Shift+R = RenameElement
Ctrl+O = FileStructurePopup
Ctrl+F3 = FileStructurePopup
Ctrl+F = Replace
Ctrl+K = FindNext
Ctrl+D = EditorDeleteLine
`);

const ECLIPSE_MACOS = toMac(ECLIPSE_WINDOWS);

const PROJECT_ECLIPSE_WINDOWS: Record<string, string[]> = {
  ...PROJECT_WINDOWS,
  "project.copyElement": [],
  "project.open": ["F12", "Shift+Ctrl+E"],
  "project.findUsages": ["Ctrl+G"],
  "project.move": ["Shift+Alt+V"],
  "project.optimizeImports": ["Ctrl+Alt+O", "Shift+Ctrl+O"],
  "project.reformatCode": ["Ctrl+Alt+L", "Shift+Ctrl+F"],
  "project.rename": ["Shift+Alt+R"],
  "project.reloadFromDisk": [],
};

const PROJECT_ECLIPSE_MACOS: Record<string, string[]> = {
  ...PROJECT_MACOS,
  "project.copyElement": [],
  "project.open": ["F3"],
  "project.findUsages": ["Meta+Shift+G"],
  "project.move": ["Meta+Alt+V"],
  "project.optimizeImports": ["Shift+Meta+O"],
  "project.reformatCode": ["Shift+Meta+F"],
  "project.reloadFromDisk": [],
  "navigate.selectIn": ["Alt+Meta+W"],
  "navigate.showFilePath": [],
};

function normalised(list: Pairs): Map<string, string> {
  const out = new Map<string, string>();
  for (const [c, a] of list) {
    const n = normaliseChord(c);
    if (n) out.set(n, a);
  }
  return out;
}

interface Source {
  id: string;
  platform: Platform;
  own: Pairs;
  shared: Pairs;
  project: Record<string, string[]>;
  // Eclipse: the IntelliJ list whose actions it does not name itself, as shared chords.
  inherits?: Pairs;
}

export function buildKeymap(src: Source): BuiltinKeymap {
  const bindings = normalised(src.own);
  const shared = normalised(src.shared);
  for (const [c, a] of actionChords(src.project)) {
    const n = normaliseChord(c);
    if (!n) continue;
    if (!bindings.has(n)) bindings.set(n, a);
    else if (!shared.has(n)) shared.set(n, a);
  }
  if (src.inherits) {
    const named = new Set([...bindings.values(), ...shared.values()]);
    for (const [c, a] of src.inherits) {
      const n = normaliseChord(c);
      if (n && !named.has(a) && !shared.has(n)) shared.set(n, a);
    }
  }
  return {
    id: src.id,
    platform: src.platform, // Catalog keys are camelCase: "intellij-windows" is editor.keymap.intellijWindows.
    nameKey: `editor.keymap.${src.id.replace(/-(\w)/g, (_, c: string) => c.toUpperCase())}`,
    bindings: withoutUnbuilt(bindings, UNBUILT_ACTIONS),
    shared: withoutUnbuilt(shared, UNBUILT_ACTIONS),
    data: { bindings, shared },
  };
}

export const BUILTIN_KEYMAPS: readonly BuiltinKeymap[] = [
  buildKeymap({
    id: "intellij-macos",
    platform: "macos",
    own: INTELLIJ_MACOS,
    shared: INTELLIJ_MACOS_SHARED,
    project: PROJECT_MACOS,
  }),
  buildKeymap({
    id: "intellij-windows",
    platform: "windows",
    own: INTELLIJ_WINDOWS,
    shared: INTELLIJ_WINDOWS_SHARED,
    project: PROJECT_WINDOWS,
  }),
  buildKeymap({ id: "vscode-macos", platform: "macos", own: VSCODE_MACOS, shared: [], project: PROJECT_VSCODE_MACOS }),
  buildKeymap({
    id: "vscode-windows",
    platform: "windows",
    own: VSCODE_WINDOWS,
    shared: [],
    project: PROJECT_VSCODE_WINDOWS,
  }),
  buildKeymap({
    id: "eclipse-macos",
    platform: "macos",
    own: ECLIPSE_MACOS,
    shared: [],
    project: PROJECT_ECLIPSE_MACOS,
    inherits: [...INTELLIJ_MACOS, ...INTELLIJ_MACOS_SHARED],
  }),
  buildKeymap({
    id: "eclipse-windows",
    platform: "windows",
    own: ECLIPSE_WINDOWS,
    shared: [],
    project: PROJECT_ECLIPSE_WINDOWS,
    inherits: [...INTELLIJ_WINDOWS, ...INTELLIJ_WINDOWS_SHARED],
  }),
];

export function builtinKeymap(id: string): BuiltinKeymap | undefined {
  return BUILTIN_KEYMAPS.find((k) => k.id === id);
}

export const defaultKeymapId = (platform: Platform): string =>
  platform === "macos" ? "intellij-macos" : "intellij-windows";
