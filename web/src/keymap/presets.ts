// The six built-in keymaps, each its own bindings, its shared ones, and the project view's chords,
// which are merged in once (a chord the keymap already uses goes to the shared map).
import { normaliseChord, type Platform } from "./chords";

export interface BuiltinKeymap {
  id: string;
  platform: Platform;
  nameKey: string;
  // chord → action id.
  bindings: ReadonlyMap<string, string>;
  shared: ReadonlyMap<string, string>;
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

// The lists are read the first time a keymap is built: a window's first screen builds one at most.
function once<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}

// action → chords, the project view's list.
function actionChords(list: Record<string, string[]>): Pairs {
  return Object.entries(list).flatMap(([action, chords]) => chords.map((c): [string, string] => [c, action]));
}

const INTELLIJ_WINDOWS = once(() =>
  pairs(`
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
Shift+Escape = toolwindow.hideActive`),
);

const INTELLIJ_WINDOWS_SHARED = once(() =>
  pairs(`
Ctrl+Shift+T = terminal.new
Ctrl+F5 = run.rerun
`),
);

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

// Besides Meta for Ctrl, macOS has chords of its own for a few actions (Cmd+N generates, Cmd+Backspace
// deletes the line, Ctrl+G selects the next occurrence).
const INTELLIJ_MACOS = once((): Pairs => [
  ...toMac(INTELLIJ_WINDOWS().filter(([, a]) => a !== "toolwindow.commit")).map(([c, a]): [string, string] =>
    a === "GotoFile" ? ["Meta+Shift+O", a] : a === "OptimizeImports" ? ["Ctrl+Alt+O", a] : [c, a],
  ),
  ...pairs(`
Meta+N = Generate
Meta+Backspace = EditorDeleteLine
Meta+Delete = SafeDelete
Meta+Alt+O = GotoSymbol
Ctrl+G = SelectNextOccurrence
Ctrl+Meta+G = SelectAllOccurrences
Ctrl+Shift+G = UnselectPreviousOccurrence`),
]);

const INTELLIJ_MACOS_SHARED = once(() =>
  pairs(`
Meta+0 = toolwindow.commit
Meta+T = terminal.new
Meta+R = run.rerun
`),
);

const VSCODE_WINDOWS = once(() =>
  pairs(`
Ctrl+S = SaveDocument
Ctrl+K S = SaveAll
Ctrl+P = GotoFile
F12 = GotoDeclaration
Ctrl+Click = GotoDeclaration
Ctrl+F12 = GotoImplementation
Shift+F12 = ShowUsages
Alt+Shift+F12 = FindUsages
Ctrl+G = GotoLine
Alt+ArrowLeft = Back
Alt+ArrowRight = Forward
Ctrl+K Ctrl+Q = JumpToLastChange
Ctrl+Z = Undo
Ctrl+Y = Redo
Ctrl+T = GotoSymbol
Ctrl+Shift+O = FileStructurePopup
Alt+Shift+H = CallHierarchy
Ctrl+. = ShowIntentionActions
F2 = RenameElement
Ctrl+Shift+R = Refactorings.QuickListPopupAction
Alt+Shift+F = ReformatCode
Alt+Shift+O = OptimizeImports
Ctrl+D = SelectNextOccurrence
Ctrl+Shift+L = SelectAllOccurrences
Ctrl+U = UnselectPreviousOccurrence
Alt+ArrowUp = MoveLineUp
Alt+ArrowDown = MoveLineDown
Alt+Shift+ArrowDown = EditorDuplicate
Ctrl+Shift+K = EditorDeleteLine
Ctrl+/ = CommentByLineComment
Alt+Shift+A = CommentByBlockComment
Ctrl+F = Find
Ctrl+H = Replace
F3 = FindNext
Shift+F3 = FindPrevious
Ctrl+= = EditorIncreaseFontSize
Ctrl+- = EditorDecreaseFontSize
Ctrl+K Z = ToggleDistractionFreeMode
Ctrl+Enter = EditorStartNewLine
Ctrl+Shift+Enter = EditorStartNewLineBefore
Alt+Shift+I = EditorAddCaretPerSelectedLine
Ctrl+Alt+ArrowUp = EditorCloneCaretAbove
Ctrl+Alt+ArrowDown = EditorCloneCaretBelow
Ctrl+Shift+\\ = EditorMatchBrace
Ctrl+Space = CodeCompletion
Ctrl+Shift+Space = ParameterInfo
Ctrl+K Ctrl+I = QuickJavaDoc
Alt+F12 = QuickImplementations
F8 = GotoNextError
Shift+F8 = GotoPreviousError
Alt+F5 = vcs.nextChange
Alt+Shift+F5 = vcs.prevChange
F7 = diff.nextDifference
Shift+F7 = diff.prevDifference
Ctrl+Shift+M = ActivateProblemsViewToolWindow
Ctrl+Shift+E = toolwindow.project
Ctrl+Shift+G = toolwindow.git
Ctrl+\` = toolwindow.terminal
Ctrl+Shift+\` = terminal.new
Ctrl+B = toolwindow.hideAll
Ctrl+J = toolwindow.hideActive
Ctrl+, = file.settings
Ctrl+Shift+B = build.buildProject
F5 = run.debug
Ctrl+F5 = run.run
Shift+F5 = run.stop
Ctrl+Shift+F5 = run.rerun
Ctrl+F4 = CloseContent
`),
);

// VS Code's own macOS chords: Cmd for Ctrl, and Ctrl where the Mac keeps it (go to line, back and
// forward, the terminal). Shift+Alt+F12 is left to the project view's Find Usages.
const VSCODE_MACOS = once(() =>
  pairs(`
Meta+S = SaveDocument
Meta+Alt+S = SaveAll
Meta+P = GotoFile
F12 = GotoDeclaration
Meta+Click = GotoDeclaration
Meta+F12 = GotoImplementation
Shift+F12 = ShowUsages
Ctrl+G = GotoLine
Ctrl+- = Back
Ctrl+Shift+- = Forward
Meta+K Meta+Q = JumpToLastChange
Meta+Z = Undo
Meta+Shift+Z = Redo
Meta+T = GotoSymbol
Meta+Shift+O = FileStructurePopup
Alt+Shift+H = CallHierarchy
Meta+. = ShowIntentionActions
F2 = RenameElement
Ctrl+Shift+R = Refactorings.QuickListPopupAction
Alt+Shift+F = ReformatCode
Alt+Shift+O = OptimizeImports
Meta+D = SelectNextOccurrence
Meta+Shift+L = SelectAllOccurrences
Meta+U = UnselectPreviousOccurrence
Alt+ArrowUp = MoveLineUp
Alt+ArrowDown = MoveLineDown
Alt+Shift+ArrowDown = EditorDuplicate
Meta+Shift+K = EditorDeleteLine
Ctrl+J = EditorJoinLines
Meta+/ = CommentByLineComment
Alt+Shift+A = CommentByBlockComment
Meta+F = Find
Meta+Alt+F = Replace
Meta+G = FindNext
F3 = FindNext
Meta+Shift+G = FindPrevious
Shift+F3 = FindPrevious
Meta+= = EditorIncreaseFontSize
Meta+- = EditorDecreaseFontSize
Meta+K Z = ToggleDistractionFreeMode
Meta+Enter = EditorStartNewLine
Meta+Shift+Enter = EditorStartNewLineBefore
Alt+Shift+I = EditorAddCaretPerSelectedLine
Meta+Alt+ArrowUp = EditorCloneCaretAbove
Meta+Alt+ArrowDown = EditorCloneCaretBelow
Meta+Shift+\\ = EditorMatchBrace
Ctrl+Space = CodeCompletion
Meta+Shift+Space = ParameterInfo
Meta+K Meta+I = QuickJavaDoc
Alt+F12 = QuickImplementations
F8 = GotoNextError
Shift+F8 = GotoPreviousError
Alt+F5 = vcs.nextChange
Alt+Shift+F5 = vcs.prevChange
F7 = diff.nextDifference
Shift+F7 = diff.prevDifference
Meta+Shift+M = ActivateProblemsViewToolWindow
Meta+Shift+E = toolwindow.project
Ctrl+Shift+G = toolwindow.git
Ctrl+\` = toolwindow.terminal
Ctrl+Shift+\` = terminal.new
Meta+B = toolwindow.hideAll
Meta+J = toolwindow.hideActive
Meta+, = file.settings
Meta+Shift+B = build.buildProject
F5 = run.debug
Ctrl+F5 = run.run
Shift+F5 = run.stop
Meta+Shift+F5 = run.rerun
Meta+W = CloseContent
`),
);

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

// Eclipse's own chords, and, for actions Eclipse has no key for, the IntelliJ chord where Eclipse
// leaves it free (the last block). F12, Ctrl+Shift+E, Ctrl+G, Alt+Shift+V, Ctrl+Alt+O and Ctrl+Alt+L
// stay free for the project view.
const ECLIPSE_WINDOWS = once(() =>
  pairs(`
Ctrl+S = SaveDocument
Ctrl+Shift+S = SaveAll
Ctrl+W = CloseContent
Ctrl+F4 = CloseContent
Ctrl+Shift+W = CloseAllEditors
Ctrl+Shift+F4 = CloseAllEditors
Ctrl+Shift+R = GotoFile
Ctrl+Shift+T = GotoSymbol
F3 = GotoDeclaration
Ctrl+Click = GotoDeclaration
Ctrl+L = GotoLine
Alt+ArrowLeft = Back
Alt+ArrowRight = Forward
Ctrl+Q = JumpToLastChange
Ctrl+E = RecentFiles
Ctrl+F6 = RecentFiles
Ctrl+O = FileStructurePopup
Ctrl+F3 = FileStructurePopup
Ctrl+T = TypeHierarchy
F4 = TypeHierarchy
Alt+Shift+Q T = TypeHierarchy
Ctrl+Alt+H = CallHierarchy
Ctrl+Shift+G = FindUsages
Ctrl+Shift+U = HighlightUsagesInFile
Alt+Shift+O = HighlightUsagesInFile
Ctrl+. = GotoNextError
Ctrl+, = GotoPreviousError
Ctrl+Shift+ArrowDown = MethodDown
Ctrl+Shift+ArrowUp = MethodUp
Ctrl+Shift+P = EditorMatchBrace
Ctrl+Z = Undo
Ctrl+Y = Redo
Ctrl+F = Replace
Ctrl+J = Find
Ctrl+K = FindNext
Ctrl+Shift+K = FindPrevious
Ctrl+1 = ShowIntentionActions
Alt+Shift+R = RenameElement
Alt+Shift+T = Refactorings.QuickListPopupAction
Alt+Shift+S = Generate
Alt+Shift+Z = SurroundWith
Alt+Shift+L = IntroduceVariable
Alt+Shift+M = ExtractMethod
Alt+Shift+C = ChangeSignature
Ctrl+Shift+F = ReformatCode
Ctrl+Shift+O = OptimizeImports
Ctrl+/ = CommentByLineComment
Ctrl+7 = CommentByLineComment
Ctrl+Shift+C = CommentByLineComment
Ctrl+Shift+/ = CommentByBlockComment
Ctrl+Shift+\\ = CommentByBlockComment
Ctrl+D = EditorDeleteLine
Alt+ArrowUp = MoveLineUp
Alt+ArrowDown = MoveLineDown
Ctrl+Alt+ArrowDown = EditorDuplicate
Ctrl+Alt+ArrowUp = EditorDuplicate
Shift+Enter = EditorStartNewLine
Ctrl+Shift+Enter = EditorStartNewLineBefore
Ctrl+Alt+J = EditorJoinLines
Ctrl+Shift+X = EditorToggleCase
Ctrl+Shift+Y = EditorToggleCase
Ctrl+Shift+Insert = EditorToggleInsertState
Alt+Shift+A = EditorToggleColumnMode
Ctrl+Space = CodeCompletion
Alt+/ = HippieCompletion
Alt+Shift+/ = HippieBackwardCompletion
Ctrl+Shift+Space = ParameterInfo
F2 = QuickJavaDoc
Ctrl+= = EditorIncreaseFontSize
Ctrl+- = EditorDecreaseFontSize
Alt+F11 = ToggleDistractionFreeMode
Ctrl+M = toolwindow.maximize
Alt+Shift+W = navigate.selectIn
Alt+Shift+Q P = toolwindow.project
Alt+Shift+Q Y = toolwindow.git
Alt+Shift+Q X = ActivateProblemsViewToolWindow
Alt+Shift+Q O = ActivateStructureToolWindow
Alt+Shift+Q K = ActivateTODOToolWindow
Alt+Shift+Q Z = vcs.localHistory
Ctrl+Alt+T = toolwindow.terminal
Ctrl+Shift+. = diff.nextDifference
Ctrl+Shift+, = diff.prevDifference
Ctrl+B = build.buildProject
Ctrl+F11 = run.run
F11 = run.debug
Ctrl+F2 = run.stop
Alt+Shift+X = run.chooseConfig

Ctrl+Alt+B = GotoImplementation
Ctrl+Alt+F7 = ShowUsages
Ctrl+Alt+C = IntroduceConstant
Alt+Delete = SafeDelete
Alt+J = SelectNextOccurrence
Ctrl+Alt+Shift+J = SelectAllOccurrences
Ctrl+Shift+V = PasteMultiple
Ctrl+Alt+Shift+C = CopyReference
Ctrl+F1 = ShowErrorDescription
Ctrl+Alt+Z = vcs.rollback
Ctrl+Alt+Shift+ArrowDown = vcs.nextChange
Ctrl+Alt+Shift+ArrowUp = vcs.prevChange
Alt+\` = vcs.operations
Ctrl+Alt+S = file.settings
`),
);

const ECLIPSE_WINDOWS_SHARED = once(() =>
  pairs(`
Ctrl+Shift+T = terminal.new
`),
);

// The macOS layout: Meta for Ctrl, without the chords of keys a Mac lacks (F4 to close, Insert) and a
// few second chords; Find Usages keeps Ctrl, since Cmd+Shift+G belongs to the project view.
const ECLIPSE_MAC_DROPPED = new Set([
  "Ctrl+F4",
  "Ctrl+Shift+F4",
  "Ctrl+Shift+Insert",
  "Ctrl+7",
  "Alt+Shift+/",
  "Ctrl+Alt+S",
]);

const ECLIPSE_MACOS = once((): Pairs =>
  toMac(ECLIPSE_WINDOWS().filter(([c]) => !ECLIPSE_MAC_DROPPED.has(c))).map(([c, a]): [string, string] =>
    a === "FindUsages" ? ["Ctrl+Shift+G", a] : a === "ToggleDistractionFreeMode" ? ["Ctrl+Meta+F", a] : [c, a],
  ),
);

const ECLIPSE_MACOS_SHARED = once(() =>
  pairs(`
Meta+T = terminal.new
Meta+Shift+T = terminal.new
`),
);

// Eclipse's own project-view chords; the actions they do not name take IntelliJ's (as shared chords).
const PROJECT_ECLIPSE_WINDOWS: Record<string, string[]> = {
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

interface KeymapSource {
  id: string;
  platform: Platform;
  own: Pairs;
  shared: Pairs;
  // The project view's chords of the keymap itself.
  project: Record<string, string[]>;
  // Eclipse: the IntelliJ project-view list, whose actions `project` does not name go in as shared
  // chords only.
  inherits?: Record<string, string[]>;
}

// Catalog keys are camelCase: "intellij-windows" is editor.keymap.intellijWindows.
export const keymapNameKey = (id: string): string =>
  `editor.keymap.${id.replace(/-(\w)/g, (_, c: string) => c.toUpperCase())}`;

/** @testOnly */
export function buildKeymap(src: KeymapSource): BuiltinKeymap {
  const bindings = normalised(src.own);
  const shared = normalised(src.shared);
  for (const [c, a] of actionChords(src.project)) {
    const n = normaliseChord(c);
    if (!n) continue;
    if (!bindings.has(n)) bindings.set(n, a);
    else if (!shared.has(n)) shared.set(n, a);
  }
  if (src.inherits) {
    const named = new Set(Object.keys(src.project));
    for (const [c, a] of actionChords(src.inherits)) {
      const n = normaliseChord(c);
      if (n && !named.has(a) && !shared.has(n)) shared.set(n, a);
    }
  }
  return {
    id: src.id,
    platform: src.platform,
    nameKey: keymapNameKey(src.id),
    bindings,
    shared,
  };
}

// The six keymaps as written, before anything is left out of them.
/** @testOnly */
export const KEYMAP_SOURCES: readonly KeymapSource[] = [
  {
    id: "intellij-macos",
    platform: "macos",
    get own() {
      return INTELLIJ_MACOS();
    },
    get shared() {
      return INTELLIJ_MACOS_SHARED();
    },
    project: PROJECT_MACOS,
  },
  {
    id: "intellij-windows",
    platform: "windows",
    get own() {
      return INTELLIJ_WINDOWS();
    },
    get shared() {
      return INTELLIJ_WINDOWS_SHARED();
    },
    project: PROJECT_WINDOWS,
  },
  {
    id: "vscode-macos",
    platform: "macos",
    get own() {
      return VSCODE_MACOS();
    },
    shared: [],
    project: PROJECT_VSCODE_MACOS,
  },
  {
    id: "vscode-windows",
    platform: "windows",
    get own() {
      return VSCODE_WINDOWS();
    },
    shared: [],
    project: PROJECT_VSCODE_WINDOWS,
  },
  {
    id: "eclipse-macos",
    platform: "macos",
    get own() {
      return ECLIPSE_MACOS();
    },
    get shared() {
      return ECLIPSE_MACOS_SHARED();
    },
    project: PROJECT_ECLIPSE_MACOS,
    inherits: PROJECT_MACOS,
  },
  {
    id: "eclipse-windows",
    platform: "windows",
    get own() {
      return ECLIPSE_WINDOWS();
    },
    get shared() {
      return ECLIPSE_WINDOWS_SHARED();
    },
    project: PROJECT_ECLIPSE_WINDOWS,
    inherits: PROJECT_WINDOWS,
  },
];

// Each keymap is built the first time it is asked for: a window's first screen needs the one in force,
// and building all six took milliseconds of its start.
const built = new Map<string, BuiltinKeymap>();

export function builtinKeymap(id: string): BuiltinKeymap | undefined {
  let keymap = built.get(id);
  if (keymap) return keymap;
  const source = KEYMAP_SOURCES.find((s) => s.id === id);
  if (!source) return undefined;
  keymap = buildKeymap(source);
  built.set(id, keymap);
  return keymap;
}

export function builtinKeymaps(): BuiltinKeymap[] {
  return KEYMAP_SOURCES.map((s) => builtinKeymap(s.id)!);
}

export const BUILTIN_KEYMAP_IDS: readonly string[] = KEYMAP_SOURCES.map((s) => s.id);

export const defaultKeymapId = (platform: Platform): string =>
  platform === "macos" ? "intellij-macos" : "intellij-windows";
