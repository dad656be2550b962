// The editing actions of every code editor: registered with the window's actions (menus, toolbar,
// the keymap's chords), and the two pop-up menus the editor opens.
import { insertNewlineKeepIndent } from "@codemirror/commands";
import { foldAll, foldCode, foldEffect, unfoldAll, unfoldCode } from "@codemirror/language";
import {
  countColumn,
  EditorSelection,
  EditorState,
  findColumn,
  Prec,
  type Extension,
  type SelectionRange,
} from "@codemirror/state";
import { EditorView, keymap, ViewPlugin } from "@codemirror/view";
import { startCompletion } from "@codemirror/autocomplete";
import { registerAction, runAction } from "../../floor/actions";
import { orAbsent } from "../../floor/drops";
import { docOutline } from "../../ipc/documents";
import { editorKeyLayer, shownChord } from "../../keymap/api";
import { openPopup } from "../../floor/dialogs";
import { menuItem, SEPARATOR, type MenuItem } from "../../floor/menus";
import { logFailure, reportFailure, showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { editorSettingsGet } from "../../settings/api";
import { gitContextMenu } from "../../vcs/actions/contextMenu";
import { vcsContextKeys } from "../../vcs/refresh";
import { editorSettingsSet, syntaxSupport } from "../api";
import { lineCommentStyle, settingIn } from "../prefs";
import { activeEditor, type EditorContext } from "../service";
import { spellingChoices } from "../spelling/typos";
import { closeFind, findExtension, findNext, findPrevious, openFind } from "../find/findBar";
import {
  expandAtCaret,
  insertLive,
  leaveTemplateField,
  matchesLanguage,
  surroundChoices,
  surroundSelection,
  templateCompletions,
  templatesCarried,
} from "../templates/expand";
import { DEFAULT_REGION_MARKERS, REGION_MARKERS, type LiveTemplate } from "../templates/builtins";
import { effectiveLiveTemplates, liveDescription, templateSettings } from "../templates/settings";
import { askUpdateTag } from "../templates/UpdateTagDialog";
import { emmetForLanguage } from "../templates/emmetLoad";
import {
  addToClipboardHistory,
  clipboardHistory,
  deleteHump,
  humpLeftCommand,
  humpLeftSelect,
  humpRightCommand,
  humpRightSelect,
  duplicate,
  joinLines,
  moveDown,
  moveUp,
  pasteText,
  copiedText,
  selectedText,
  toggleCaseCommand,
  toggleComment,
} from "./commands";
import { gutterMenu, textMenu } from "./menus";
import { copyReference } from "./text";
import { actionById, actionEnabled } from "../../floor/actions";
import { editorMenuEntries, registerEditorMenuEntry, type EditorMenuTarget } from "../../floor/editorMenus";
import { modelById, threadPrefs } from "../manager";
import { syntaxNodeAt, type OutlineEntry } from "../refactor/api";
import { bringsWord, documentWords, expandWord } from "./expandWord";
import { completionAskedExplicitly, quietWhenNothing } from "../quietCompletion";
import { showHint } from "../lsp/info";
import { afterServer } from "../lsp/serverListed";
import { filePasting } from "./filePaste";
import { heldKeys } from "./heldKeys";
import {
  addCaretsToLineEnds,
  codeBlock,
  deleteLine,
  matchBrace,
  moveElement,
  scrollToCenter,
  splitLine,
  startNewLine,
  startNewLineBefore,
  toggleBlockComment,
} from "./lines";
import {
  modeExtensions,
  openViews,
  resetZoomEverywhere,
  toggleDistractionFree,
  toggleOverwrite,
  zoomBy,
} from "./modes";
import { occurrenceMemory, selectAllOccurrences, selectNextOccurrence, unselectOccurrence } from "./occurrences";
import { columnExtensions, columnField, columnMode } from "./column";
import { clipboardList, openClipboardList } from "./clipboardList";
import { loadCommentTokens } from "./commentTokens";
import {
  continueLineComment,
  quoteOvertype,
  smartBackspace,
  smartTab,
  stepOverTypedCloser,
  typedPairs,
} from "./smartKeys";
import { completeStatement, moveStatement } from "./statements";
import { unwrapChange, unwrapOptions } from "./unwrap";

// An action whose work goes on after the key answers with it, so that the registry can tell when it ends.
type Runner = (view: EditorView, ctx: EditorContext) => boolean | void | Promise<void>;

interface EditAction {
  id: string;
  titleKey: string;
  // The chord the menus show when the keymap binds none.
  chord?: string;
  when?: string;
  write?: boolean;
  // The frame's menu that lists it.
  menu?: "view";
  run: Runner;
}

async function writeClipboard(value: string): Promise<void> {
  addToClipboardHistory(value);
  try {
    await navigator.clipboard.writeText(value);
  } catch (error) {
    // A refused clipboard write is ignored; the history still has it.
    logFailure("the clipboard refused the text", error);
  }
}

async function readClipboard(): Promise<string | null> {
  try {
    return (await navigator.clipboard.readText()) ?? null;
  } catch (e) {
    reportFailure(text("editor.clipboard.cannotRead"), e);
    return null;
  }
}

function caretPoint(view: EditorView): { x: number; y: number } {
  const c = view.coordsAtPos(view.state.selection.main.head);
  const r = view.contentDOM.getBoundingClientRect();
  return c ? { x: c.left, y: c.bottom } : { x: r.left + 20, y: r.top + 20 };
}

function pasteFromHistory(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  const list = clipboardHistory.get();
  if (list.length === 0) {
    showMessage(text("editor.clipboard.empty"));
    return true;
  }
  openClipboardList(view, list);
  return true;
}

// A template as the choosers list it: its key with its description.
const templateLabel = (t: LiveTemplate) => {
  const description = liveDescription(t);
  return description ? text("editor.templates.item", { key: t.abbrev, description }) : t.abbrev;
};

// A chooser at the caret: its title row, then each label; picking one runs `pick` with its index.
function chooser(view: EditorView, titleKey: string, labels: string[], pick: (index: number) => void): void {
  openPopup({
    ...caretPoint(view),
    items: [
      menuItem(`editor.chooser.${titleKey}`, text(titleKey), undefined),
      ...labels.map((label, i) =>
        menuItem(`editor.chooser.${i}`, label, () => {
          pick(i);
          view.focus();
        }),
      ),
    ],
  });
}

// "Choose Template": the templates that share the abbreviation typed before Tab.
const chooseTemplate = (view: EditorView, list: LiveTemplate[], insert: (t: LiveTemplate) => void) =>
  chooser(view, "editor.templates.chooser.choose", list.map(templateLabel), (i) => insert(list[i]));

// "Expressions": the expressions a postfix template could take, innermost first.
const chooseExpression = (view: EditorView, texts: string[], pick: (index: number) => void) =>
  chooser(view, "editor.templates.chooser.expressions", texts, pick);

function insertLiveTemplate(view: EditorView, ctx: EditorContext): boolean {
  const s = templateSettings();
  const list = effectiveLiveTemplates(s).filter(
    (t) => !t.body.includes("$SELECTION$") && matchesLanguage(t.contexts, ctx.language),
  );
  openPopup({
    ...caretPoint(view),
    items: list.length
      ? list.map((t) =>
          menuItem(`editor.template.${t.id}`, templateLabel(t), () => {
            const { from, to } = view.state.selection.main;
            insertLive(view, t, from, to, ctx.path.split("/").pop() ?? "");
            view.focus();
          }),
        )
      : [menuItem("editor.template.none", text("editor.templates.chooser.noTemplates"), undefined)],
  });
  return true;
}

function surroundWith(view: EditorView, ctx: EditorContext, liveOnly = false): boolean {
  const choices = surroundChoices(ctx.language).filter((c) => !liveOnly || c.key === null);
  const sel = view.state.selection.main;
  const nothing = sel.empty && !view.state.doc.lineAt(sel.head).text.trim();
  openPopup({
    ...caretPoint(view),
    items: nothing
      ? [menuItem("editor.surround.nothing", text("editor.templates.chooser.nothingToSurround"), undefined)]
      : choices.length
        ? choices.map((c) =>
            menuItem(
              `editor.surround.${c.id}`,
              c.live
                ? templateLabel(c.live)
                : text(`editor.templates.surround.${c.key}`, REGION_MARKERS[ctx.language] ?? DEFAULT_REGION_MARKERS),
              () => {
                surroundSelection(view, c.body);
                view.focus();
              },
            ),
          )
        : [menuItem("editor.surround.none", text("editor.templates.chooser.noSurroundTemplates"), undefined)],
  });
  return true;
}

// The names of the outline entries around `pos`, outermost first.
function outlineChain(doc: EditorView["state"]["doc"], entries: readonly OutlineEntry[], pos: number): string[] {
  const at = (p: { line: number; col: number }) => {
    const line = doc.line(Math.max(1, Math.min(doc.lines, p.line + 1)));
    return line.from + Math.min(line.length, p.col);
  };
  const around = entries.find((e) => at(e.range.start) <= pos && pos <= at(e.range.end));
  return around ? [around.name, ...outlineChain(doc, around.children ?? [], pos)] : [];
}

async function reference(view: EditorView, ctx: EditorContext): Promise<void> {
  const head = view.state.selection.main.head;
  const doc = view.state.doc;
  let chain: string[] = [];
  if (ctx.doc && !ctx.large) {
    await modelById(ctx.doc)?.ensureInStep();
    const outline = await docOutline(ctx.doc).catch(orAbsent([] as OutlineEntry[]));
    if (view.state.doc === doc) chain = outlineChain(doc, outline, head);
  }
  const root = ctx.root.replace(/[\\/]+$/, "");
  const path = root && ctx.path.startsWith(`${root}/`) ? ctx.path.slice(root.length + 1) : ctx.path;
  const ref = copyReference({
    language: ctx.language,
    path,
    line: doc.lineAt(head).number,
    chain,
    text: doc.sliceString(0, 20_000),
  });
  void writeClipboard(ref);
  showMessage(text("editor.copyReference.copied", { reference: ref }));
}

// For every caret a caret on the line above or below at the same visual column (past the further rows
// of a wrapped line); none where the line does not exist or a caret stands. The last one is main.
function cloneCaret(view: EditorView, dir: -1 | 1): boolean {
  const s = view.state;
  const taken = new Set(s.selection.ranges.map((r) => r.head));
  const added: SelectionRange[] = [];
  const tab = s.tabSize;
  const column = (text: string, upTo: number) => countColumn(text.slice(0, upTo), tab);
  const order = [...s.selection.ranges].sort((a, b) => (dir > 0 ? a.head - b.head : b.head - a.head));
  for (const r of order) {
    const line = s.doc.lineAt(r.head);
    const target = line.number + dir;
    if (target < 1 || target > s.doc.lines) continue;
    const next = s.doc.line(target);
    const pos = next.from + Math.min(findColumn(next.text, column(line.text, r.head - line.from), tab), next.length);
    if (taken.has(pos)) continue;
    taken.add(pos);
    added.push(EditorSelection.cursor(pos));
  }
  if (added.length === 0) return false;
  const ranges = [...s.selection.ranges, ...added];
  view.dispatch({ selection: EditorSelection.create(ranges, ranges.length - 1), scrollIntoView: true });
  return true;
}

const EDIT_ACTIONS: readonly EditAction[] = [
  { id: "Find", titleKey: "editor.action.find", chord: "Ctrl+F", run: (v) => openFind(v, false) },
  { id: "Replace", titleKey: "editor.action.replace", chord: "Ctrl+R", write: true, run: (v) => openFind(v, true) },
  { id: "FindNext", titleKey: "editor.action.findNext", chord: "F3", run: findNext },
  { id: "FindPrevious", titleKey: "editor.action.findPrevious", chord: "Shift+F3", run: findPrevious },
  {
    id: "EditorDuplicate",
    titleKey: "editor.action.duplicateLine",
    chord: "Ctrl+D",
    write: true,
    run: duplicate,
  },
  {
    id: "MoveLineUp",
    titleKey: "editor.action.moveLineUp",
    chord: "Alt+Shift+ArrowUp",
    write: true,
    run: moveUp,
  },
  {
    id: "MoveLineDown",
    titleKey: "editor.action.moveLineDown",
    chord: "Alt+Shift+ArrowDown",
    write: true,
    run: moveDown,
  },
  {
    id: "EditorJoinLines",
    titleKey: "editor.action.joinLines",
    chord: "Ctrl+Shift+J",
    write: true,
    run: joinLines,
  },
  {
    id: "CommentByLineComment",
    titleKey: "editor.action.commentByLine",
    chord: "Ctrl+/",
    write: true,
    run: (v, c) => toggleComment(v, c.language, lineCommentStyle(threadPrefs(c.threadId).get(), c.language)),
  },
  {
    id: "EditorToggleCase",
    titleKey: "editor.action.toggleCase",
    chord: "Ctrl+Shift+U",
    write: true,
    run: toggleCaseCommand,
  },
  {
    id: "PasteMultiple",
    titleKey: "editor.action.pasteFromHistory",
    chord: "Ctrl+Shift+V",
    write: true,
    run: pasteFromHistory,
  },
  {
    id: "EditorPasteSimple",
    titleKey: "editor.action.pasteAsPlainText",
    chord: "Ctrl+Alt+Shift+V",
    write: true,
    run: (v) => void readClipboard().then((t) => t !== null && pasteText(v, t, "input.pastePlain")),
  },
  {
    id: "CopyReference",
    titleKey: "editor.action.copyReference",
    chord: "Ctrl+Alt+Shift+C",
    run: reference,
  },
  {
    id: "EditorToggleColumnMode",
    titleKey: "editor.action.toggleColumnMode",
    chord: "Alt+Shift+Insert",
    run: (v) => v.dispatch({ effects: columnMode.of(!v.state.field(columnField)) }),
  },
  {
    id: "InsertLiveTemplate",
    titleKey: "editor.action.insertLiveTemplate",
    chord: "Ctrl+J",
    write: true,
    run: insertLiveTemplate,
  },
  {
    id: "SurroundWith",
    titleKey: "editor.action.surroundWith",
    chord: "Ctrl+Alt+T",
    write: true,
    run: (v, c) => surroundWith(v, c),
  },
  {
    id: "SurroundWithLiveTemplate",
    titleKey: "editor.action.surroundWithLiveTemplate",
    chord: "Ctrl+Alt+J",
    write: true,
    run: (v, c) => surroundWith(v, c, true),
  },
  {
    id: "SelectNextOccurrence",
    titleKey: "editor.action.selectNextOccurrence",
    when: "hasEditor",
    run: (v) => selectNextOccurrence(v),
  },
  {
    id: "SelectAllOccurrences",
    titleKey: "editor.action.selectAllOccurrences",
    when: "hasEditor",
    run: (v) => selectAllOccurrences(v),
  },
  {
    id: "UnselectPreviousOccurrence",
    titleKey: "editor.action.unselectOccurrence",
    when: "hasEditor",
    run: (v) => unselectOccurrence(v),
  },
  {
    id: "MoveStatementUp",
    titleKey: "editor.action.moveElementUp",
    write: true,
    run: (v, c) => moveStatement(v, c, true),
  },
  {
    id: "MoveStatementDown",
    titleKey: "editor.action.moveElementDown",
    write: true,
    run: (v, c) => moveStatement(v, c, false),
  },
  {
    id: "CommentByBlockComment",
    titleKey: "editor.action.commentByBlock",
    write: true,
    run: (v, c) => toggleBlockComment(v, c.language),
  },
  { id: "EditorIncreaseFontSize", titleKey: "editor.action.increaseFontSize", run: (v) => zoomBy(v, 1) },
  { id: "EditorDecreaseFontSize", titleKey: "editor.action.decreaseFontSize", run: (v) => zoomBy(v, -1) },
  {
    id: "EditorResetFontSize",
    titleKey: "editor.action.resetFontSize",
    menu: "view",
    run: () => resetZoomEverywhere(),
  },
  { id: "EditorDeleteLine", titleKey: "editor.action.deleteLine", write: true, run: deleteLine },
  {
    id: "EditorCompleteStatement",
    titleKey: "editor.action.completeStatement",
    write: true,
    run: (v, c) => completeStatement(v, c),
  },
  { id: "EditorStartNewLine", titleKey: "editor.action.startNewLine", write: true, run: startNewLine },
  {
    id: "EditorStartNewLineBefore",
    titleKey: "editor.action.startNewLineBefore",
    write: true,
    run: startNewLineBefore,
  },
  {
    id: "EditorSplitLine",
    titleKey: "editor.action.splitLine",
    write: true,
    // In a template's field it leaves the field, as Enter does, rather than split the name.
    run: (v) => leaveTemplateField(v) || splitLine(v),
  },
  { id: "EditorAddCaretPerSelectedLine", titleKey: "editor.action.addCaretsToLineEnds", run: addCaretsToLineEnds },
  { id: "EditorMatchBrace", titleKey: "editor.action.matchBrace", run: matchBrace },
  { id: "EditorCodeBlockStart", titleKey: "editor.action.codeBlockStart", run: codeBlock(false, false) },
  { id: "EditorCodeBlockEnd", titleKey: "editor.action.codeBlockEnd", run: codeBlock(true, false) },
  {
    id: "EditorCodeBlockStartWithSelection",
    titleKey: "editor.action.codeBlockStartWithSelection",
    run: codeBlock(false, true),
  },
  {
    id: "EditorCodeBlockEndWithSelection",
    titleKey: "editor.action.codeBlockEndWithSelection",
    run: codeBlock(true, true),
  },
  { id: "EditorScrollToCenter", titleKey: "editor.action.scrollToCenter", run: scrollToCenter },
  { id: "EditorToggleInsertState", titleKey: "editor.action.toggleInsertState", write: true, run: toggleOverwrite },
  { id: "MoveElementLeft", titleKey: "editor.action.moveElementLeft", write: true, run: moveElement(-1) },
  { id: "MoveElementRight", titleKey: "editor.action.moveElementRight", write: true, run: moveElement(1) },
  { id: "Unwrap", titleKey: "editor.action.unwrap", write: true, run: unwrap },
  {
    id: "HippieCompletion",
    titleKey: "editor.action.cyclicExpandWord",
    write: true,
    run: (v, c) => cyclicExpand(v, c, false),
  },
  {
    id: "HippieBackwardCompletion",
    titleKey: "editor.action.cyclicExpandWordBackward",
    write: true,
    run: (v, c) => cyclicExpand(v, c, true),
  },

  {
    id: "CodeCompletion",
    titleKey: "keymap.action.CodeCompletion",
    when: "hasEditor && !editorReadOnly",
    write: true,
    run: (v) => {
      completionAskedExplicitly();
      return startCompletion(v);
    },
  },
  {
    id: "EmmetUpdateTag",
    titleKey: "editor.action.updateTag",
    write: true,
    run: askUpdateTag,
  },
  { id: "EditorCloneCaretAbove", titleKey: "editor.action.cloneCaretAbove", run: (v) => cloneCaret(v, -1) },
  { id: "EditorCloneCaretBelow", titleKey: "editor.action.cloneCaretBelow", run: (v) => cloneCaret(v, 1) },
];

function camelHumpKeys(on: () => boolean) {
  return [
    {
      key: "Ctrl-ArrowRight",
      mac: "Alt-ArrowRight",
      run: (v: EditorView) => on() && humpRightCommand(v),
      shift: (v: EditorView) => on() && humpRightSelect(v),
    },
    {
      key: "Ctrl-ArrowLeft",
      mac: "Alt-ArrowLeft",
      run: (v: EditorView) => on() && humpLeftCommand(v),
      shift: (v: EditorView) => on() && humpLeftSelect(v),
    },
    { key: "Ctrl-Backspace", mac: "Alt-Backspace", run: (v: EditorView) => on() && deleteHump(v, -1) },
    { key: "Ctrl-Delete", mac: "Alt-Delete", run: (v: EditorView) => on() && deleteHump(v, 1) },
  ];
}

// Cyclic Expand Word over this document, then the other open editors' (another path, not large).
function cyclicExpand(view: EditorView, ctx: EditorContext, backward: boolean): boolean {
  if (ctx.large) {
    showMessage(text("editor.expandWord.large"));
    return true;
  }
  const others = () =>
    openViews()
      .filter((v) => v !== view && v.state.doc.length < 2_000_000)
      .map((v) => v.state.doc.toString());
  const outcome = expandWord(view, backward, others);
  // Said at the caret as well, where it is read whole: the status bar may have little room.
  const said = (message: string) => (showMessage(message), showHint(view, message));
  if (outcome === "noWord") said(text("editor.expandWord.noWord"));
  if (outcome === "none") said(text("editor.expandWord.none"));
  return true;
}

// Unwrap/Remove: the options around the caret from the back end's tree; one is applied at once,
// several are offered.
async function unwrap(view: EditorView, ctx: EditorContext): Promise<void> {
  const at = caretPoint(view);
  const disabledRow = (key: string) =>
    openPopup({ ...at, items: [menuItem("editor.unwrap.row", text(key), undefined)] });
  const support = ctx.threadId && !ctx.large ? await syntaxSupport(ctx.doc).catch(orAbsent(null)) : null;
  if (!support?.grammar) {
    disabledRow("editor.unwrap.unavailable");
    return;
  }
  await modelById(ctx.doc)?.ensureInStep();
  const before = view.state.doc;
  const head = view.state.selection.main.head;
  const node = await syntaxNodeAt(ctx.doc, head, head).catch(orAbsent(null));
  if (view.state.doc !== before) return;
  const options = node ? unwrapOptions(before, [node, ...node.ancestors]) : [];
  const apply = (i: number) => {
    if (view.state.doc !== before) return;
    const change = unwrapChange(before, options[i]);
    view.dispatch({
      changes: change,
      selection: { anchor: change.from + (change.insert.length - change.insert.trimStart().length) },
      userEvent: "delete.unwrap",
      scrollIntoView: true,
    });
    view.focus();
  };
  if (options.length === 0) disabledRow("editor.unwrap.nothing");
  else if (options.length === 1) apply(0);
  else
    chooser(
      view,
      "editor.unwrap.choose",
      options.map((o) => text("editor.unwrap.option", { label: o.label })),
      apply,
    );
}

function runOn(a: EditAction): Promise<void> | undefined {
  const e = activeEditor.get();
  if (!e) return undefined;
  if (a.write && e.ctx.readOnly) return undefined;
  const result = a.run(e.view, e.ctx);
  return result instanceof Promise ? result : undefined;
}

for (const a of EDIT_ACTIONS)
  registerAction({
    id: a.id,
    get title() {
      return text(a.titleKey);
    },
    chord: a.chord,
    when: a.when,
    menu: a.menu,
    enabled: () => {
      const e = activeEditor.get();
      return !!e && (!a.write || !e.ctx.readOnly);
    },
    run: () => runOn(a),
  });

// Page-wide: it needs no editor.
registerAction({
  id: "ToggleDistractionFreeMode",
  get title() {
    return text("editor.action.distractionFree");
  },
  menu: "view",
  run: () => toggleDistractionFree(),
});

function runMenuCommand(view: EditorView, ctx: EditorContext, id: string): void {
  const s = view.state;
  view.focus();
  switch (id) {
    case "cut": {
      const t = selectedText(s);
      void writeClipboard(t);
      view.dispatch(s.replaceSelection(""), { userEvent: "delete.cut" });
      return;
    }
    case "copy":
      void writeClipboard(selectedText(s));
      return;
    case "paste":
      void readClipboard().then((t) => t !== null && pasteText(view, t));
      return;
    case "copyPath":
      void writeClipboard(ctx.path);
      return;
    case "fold":
      foldCode(view);
      return;
    case "unfold":
      unfoldCode(view);
      return;
    case "foldAll":
      foldAll(view);
      return;
    case "unfoldAll":
      unfoldAll(view);
      return;
    case "foldSelection": {
      const { from, to } = s.selection.main;
      const start = s.doc.lineAt(from).to;
      if (to > start) view.dispatch({ effects: foldEffect.of({ from: start, to }) });
      return;
    }
  }
  const a = EDIT_ACTIONS.find((x) => x.id === id);
  // As from the action registry: a runner that waits reports its own failures.
  if (a && !(a.write && ctx.readOnly)) void a.run(view, ctx);
}

// A registered action as a menu row: disabled where it cannot run, none when no area registers it.
function actionRow(id: string, label?: string): MenuItem | null {
  const a = actionById(id);
  if (!a) return null;
  const enabled = actionEnabled(a);
  return menuItem(`editor.menu.${id}`, label ?? a.title, enabled ? () => void runAction(id, "context") : undefined, {
    shortcut: shownChord(id),
    disabled: !enabled,
    reason: enabled ? undefined : text("editor.contextMenu.notNow"),
  });
}

function contributed(menu: "text" | "gutter", target: EditorMenuTarget): MenuItem[] {
  return editorMenuEntries(menu).flatMap((entry) => {
    const rows: MenuItem[] = [];
    for (const id of entry.actions ?? []) {
      if (id === "-") rows.push(SEPARATOR);
      else {
        const row = actionRow(id, entry.labels?.[id]?.());
        if (row) rows.push(row);
      }
    }
    try {
      rows.push(...(entry.choices?.(target) ?? []));
    } catch (e) {
      logFailure(`editor menu entry ${entry.id} failed`, e);
    }
    return rows;
  });
}

// The spelling fixes and the Git submenu, as any area adds to the menu.
registerEditorMenuEntry("text", {
  id: "spelling",
  order: 10,
  choices: (t) => spellingChoices(t.view as EditorView, t.context as EditorContext, t.at),
});
registerEditorMenuEntry("text", {
  id: "git",
  order: 90,
  choices: (t) => {
    const ctx = t.context as EditorContext;
    const git = gitContextMenu(
      { items: [{ path: ctx.path, folder: false, repoRoot: false, inRepository: true }], editor: true },
      vcsContextKeys.get().vcsAvailable,
      (actionId) => void runAction(actionId, "menu"),
    );
    return git ? [git] : [];
  },
});

function openTextMenu(view: EditorView, ctx: EditorContext, at: { x: number; y: number }): void {
  const s = view.state;
  const sel = s.selection.main;
  openPopup({
    ...at,
    items: textMenu({
      readOnly: s.readOnly,
      hasSelection: s.selection.ranges.some((r) => !r.empty),
      multiLineSelection: !sel.empty && s.doc.lineAt(sel.from).number !== s.doc.lineAt(sel.to).number,
      // Every text editor has the fold gutter.
      folding: true,
      columnMode: s.field(columnField, false) ?? false,
      shortcut: shownChord,
      run: (id) => runMenuCommand(view, ctx, id),
      action: actionRow,
      historyTarget: !!ctx.threadId && !ctx.virtual,
      contributed: contributed("text", { view, context: ctx, at }),
    }),
  });
}

async function openGutterMenu(
  ctx: EditorContext,
  at: { x: number; y: number },
  wrap: { wraps: () => boolean; toggle: () => void },
): Promise<void> {
  let answer: unknown = null;
  try {
    answer = await editorSettingsGet(ctx.threadId);
  } catch (error) {
    // Without the settings the toggles show their defaults.
    logFailure("the editor settings could not be read", error);
  }
  openPopup({
    ...at,
    items: gutterMenu({
      wraps: wrap.wraps(),
      contributed: contributed("gutter", { view: null, context: ctx, at }),
      value: (key) => settingIn(answer, key),
      toggleWrap: wrap.toggle,
      set: (key, value) => {
        if (!ctx.threadId) {
          reportFailure(text("editor.gutter.cannotWrite", { key }), new Error(text("editor.gutter.noThread")));
          return;
        }
        void editorSettingsSet(ctx.threadId, key, value).catch((e) =>
          reportFailure(text("editor.gutter.cannotWrite", { key }), e),
        );
      },
    }),
  });
}

interface EditHost {
  ctx(): EditorContext;
  wraps(): boolean;
  toggleWrap(): void;
}

// What every text editor view gets: the keymap's key layer, the find bar, Tab's template expansion,
// the clipboard history and the two pop-up menus.
export function editingExtensions(host: EditHost): Extension {
  void loadCommentTokens();
  // One source for the editor's life: completion knows its sources by identity.
  // What each found nothing for holds over another writer's text away from the word, as long as
  // that brings no word it would offer (templates: leaves the caret's line and code as they were).
  const templates = quietWhenNothing(
    templateCompletions(
      () => host.ctx().language,
      () => host.ctx().path.split("/").pop() ?? "",
      chooseExpression,
    ),
    { nullHolds: true, carried: templatesCarried },
  );
  const documentSource = documentWords(() => host.ctx().large);
  const words = quietWhenNothing(documentSource.source, {
    nullHolds: true,
    carried: (tr, from, to) => !bringsWord(tr.changes, tr.newDoc, tr.startState.sliceDoc(from, to)),
  });
  const t = { autocomplete: templates.source };
  // A word the server lists is the server's entry only.
  const w = { autocomplete: afterServer(words.source) };
  const listed = [[t, w], [w], [t], []];
  const sourcesAt = (state: EditorState, pos: number) =>
    listed[(templates.quiet(state, pos) ? 1 : 0) + (words.quiet(state, pos) ? 2 : 0)];
  return [
    // Keys typed while a structural edit waits wait for it, ahead of everything else.
    heldKeys,
    // The keymap's chords come before the editor's own keys.
    editorKeyLayer({ readOnly: () => host.ctx().readOnly }),
    columnExtensions(),
    occurrenceMemory,
    typedPairs,
    clipboardList((view, entry) => {
      void writeClipboard(entry);
      pasteText(view, entry);
    }),
    filePasting(() => host.ctx()),
    // Before the editor's bracket closing, which would insert a pair.
    Prec.high(quoteOvertype),
    modeExtensions(),
    findExtension(() => host.ctx()),
    EditorState.languageData.of(sourcesAt),
    templates.follow,
    emmetForLanguage(() => host.ctx().language),
    words.follow,
    documentSource.follow,
    Prec.high(
      keymap.of([
        {
          key: "Tab",
          run: (view) =>
            (threadPrefs(host.ctx().threadId).get().tabOutOfPair && stepOverTypedCloser(view)) ||
            expandAtCaret(view, {
              language: () => host.ctx().language,
              fileName: () => host.ctx().path.split("/").pop() ?? "",
              choose: chooseTemplate,
              chooseExpression,
            }),
        },
        { key: "Escape", run: closeFind },
        // Camel humps, when the preference is on, for the word moves and deletions.
        ...camelHumpKeys(() => threadPrefs(host.ctx().threadId).get().camelHumps),
        {
          key: "Enter",
          // Without smart indent the new line keeps the line's own indentation.
          run: (view) =>
            leaveTemplateField(view) ||
            continueLineComment(view, host.ctx().language) ||
            (!threadPrefs(host.ctx().threadId).get().smartIndent && insertNewlineKeepIndent(view)),
          shift: leaveTemplateField,
        },
        {
          key: "Backspace",
          run: (view) =>
            threadPrefs(host.ctx().threadId).get().backspaceUnindent === "autoindent" &&
            smartBackspace(view, host.ctx().language),
        },
      ]),
    ),
    // After the keys above and the other areas' (completion, argument steps), before the editor's own
    // indentation.
    keymap.of([{ key: "Tab", run: smartTab }]),
    // The gutters lie outside the content, where CodeMirror's own handlers listen.
    ViewPlugin.define((view) => {
      const onMenu = (e: MouseEvent) => {
        if (!(e.target as Element | null)?.closest(".cm-gutters")) return;
        e.preventDefault();
        void openGutterMenu(host.ctx(), { x: e.clientX, y: e.clientY }, { wraps: host.wraps, toggle: host.toggleWrap });
      };
      view.dom.addEventListener("contextmenu", onMenu);
      return { destroy: () => view.dom.removeEventListener("contextmenu", onMenu) };
    }),
    EditorView.domEventHandlers({
      copy: (_e, view) => void addToClipboardHistory(copiedText(view.state)),
      cut: (_e, view) => void addToClipboardHistory(copiedText(view.state)),
      contextmenu: (e, view) => {
        e.preventDefault();
        const at = { x: e.clientX, y: e.clientY };
        const pos = view.posAtCoords(at);
        const sel = view.state.selection.main;
        if (pos !== null && (pos < sel.from || pos > sel.to)) view.dispatch({ selection: EditorSelection.cursor(pos) });
        openTextMenu(view, host.ctx(), at);
        return true;
      },
    }),
  ];
}
