// The editor preferences of a thread, resolved from its editor settings: each value falls back to
// its default when the setting is missing or of the wrong type.
import { DEFAULT_FEATURES, resolveFeatures, typedSettings, type LspFeatures } from "./lsp/features";

interface FileTypeRule {
  patterns: string[];
  removedPatterns: string[];
  hashbangs: string[];
}

export interface EditorPrefs {
  lineNumbers: boolean;
  lineWrapping: boolean;
  softWrapFiles: string;
  // Characters a line of text takes in distraction-free mode.
  distractionFreeWidth: number;
  // Wrapped parts of a line start at its indentation.
  softWrapIndent: boolean;
  highlightBraces: boolean;
  highlightSelection: boolean;
  tabSize: number;
  insertSpaces: boolean;
  autoSave: boolean;
  saveOnIdle: boolean;
  idleSeconds: number;
  trimTrailingWhitespace: boolean;
  // Which lines a save trims, whether the caret's line keeps its blanks, and the blank lines at the end.
  trimScope: "modified" | "all";
  keepTrailingOnCaretLine: boolean;
  removeTrailingBlankLines: boolean;
  ensureFinalNewline: boolean;
  editorconfig: boolean;
  fileTypes: Record<string, FileTypeRule>;
  // A language's own indentation from its Code Style page, by language id.
  languageIndents: Record<string, LanguageIndent>;
  syncOnFocus: boolean;
  caretBlinking: boolean;
  caretBlinkPeriod: number;
  camelHumps: boolean;
  // What Backspace does in a line's leading blanks: "autoindent" the smart rule, else the plain key.
  backspaceUnindent: "autoindent" | "nearest" | "none";
  fontFamily: string;
  fontSize: number;
  lineHeight: number;
  lsp: LspFeatures;
  formatOnSave: boolean;
  // Code-action kinds an explicit save runs, in order, before formatting.
  actionsOnSave: string[];
  showWhitespace: boolean;
  whitespace: { leading: boolean; inner: boolean; trailing: boolean };
  hardWrapGuides: boolean;
  hardWrapAt: number;
  visualGuides: number[];
  stickyScroll: boolean;
  smoothCaretBlinking: boolean;
  smoothCaretMovement: boolean;
  caretMovementStyle: "snappy" | "gliding";
  caretScroll: "minimize" | "center";
  methodSeparators: boolean;
  reformatOnPaste: "none" | "indentBlock" | "indentEachLine";
  richTextCopy: boolean;
  ligatures: boolean;
  indentGuides: boolean;
  rainbowBrackets: boolean;
  blockCaret: boolean;
  // Font weights, multiples of 50 from 100 to 900.
  fontWeight: number;
  boldFontWeight: number;
  // Empty for none.
  fallbackFont: string;
  foldingOutline: boolean;
  // What a file folds when it opens.
  foldAtOpen: { fileHeader: boolean; imports: boolean; docComments: boolean };
  intentionBulb: boolean;
  breadcrumbs: { show: boolean; placement: "top" | "bottom"; disabledLanguages: string[] };
  smartHome: boolean;
  pairBrackets: boolean;
  pairQuotes: boolean;
  smartIndent: boolean;
  tabOutOfPair: boolean;
  scrollPastEnd: boolean;
  dragAndDrop: boolean;
  wheelZoom: boolean;
  detectIndents: boolean;
  stickyLinesMax: number;
  tabs: TabPrefs;
}

// How the tab strips draw their tabs.
export interface TabPrefs {
  placement: "top" | "bottom" | "left" | "right" | "none";
  multipleRows: boolean;
  oneRowOverflow: "scroll" | "squeeze";
  pinnedSeparateRow: boolean;
  showFileIcon: boolean;
  showExtension: boolean;
  showDirectoryForNonUnique: boolean;
  markModified: boolean;
  showFullPathOnHover: boolean;
  closeButton: "left" | "right" | "none";
  sortAlphabetically: boolean;
  openAtEnd: boolean;
  tabLimit: number;
  closingPolicy: "unchanged" | "lru";
  activateOnClose: "left" | "right" | "mru";
}

export const DEFAULT_PREFS: EditorPrefs = {
  lineNumbers: true,
  lineWrapping: false,
  softWrapFiles: "*.md; *.txt; *.rst; *.adoc",
  softWrapIndent: true,
  distractionFreeWidth: 80,
  highlightBraces: true,
  highlightSelection: true,
  tabSize: 4,
  insertSpaces: true,
  autoSave: false,
  saveOnIdle: false,
  idleSeconds: 15,
  trimTrailingWhitespace: true,
  trimScope: "modified",
  keepTrailingOnCaretLine: true,
  removeTrailingBlankLines: false,
  ensureFinalNewline: true,
  editorconfig: true,
  fileTypes: {},
  languageIndents: {},
  syncOnFocus: true,
  caretBlinking: true,
  caretBlinkPeriod: 500,
  camelHumps: false,
  backspaceUnindent: "autoindent",
  fontFamily: "JetBrains Mono",
  fontSize: 13,
  lineHeight: 22,
  lsp: DEFAULT_FEATURES,
  formatOnSave: false,
  actionsOnSave: [],
  showWhitespace: false,
  whitespace: { leading: true, inner: true, trailing: true },
  hardWrapGuides: true,
  hardWrapAt: 120,
  visualGuides: [],
  stickyScroll: true,
  smoothCaretBlinking: false,
  smoothCaretMovement: false,
  caretMovementStyle: "snappy",
  caretScroll: "minimize",
  methodSeparators: false,
  reformatOnPaste: "indentEachLine",
  richTextCopy: true,
  ligatures: false,
  indentGuides: true,
  rainbowBrackets: false,
  blockCaret: false,
  fontWeight: 400,
  boldFontWeight: 700,
  fallbackFont: "",
  foldingOutline: true,
  foldAtOpen: { fileHeader: true, imports: true, docComments: false },
  intentionBulb: true,
  breadcrumbs: { show: true, placement: "bottom", disabledLanguages: [] },
  smartHome: true,
  pairBrackets: true,
  pairQuotes: true,
  smartIndent: true,
  tabOutOfPair: true,
  scrollPastEnd: false,
  dragAndDrop: true,
  wheelZoom: false,
  detectIndents: true,
  stickyLinesMax: 5,
  tabs: {
    placement: "top",
    multipleRows: false,
    oneRowOverflow: "scroll",
    pinnedSeparateRow: false,
    showFileIcon: true,
    showExtension: true,
    showDirectoryForNonUnique: true,
    markModified: false,
    showFullPathOnHover: true,
    closeButton: "right",
    sortAlphabetically: false,
    openAtEnd: false,
    tabLimit: 30,
    closingPolicy: "lru",
    activateOnClose: "left",
  },
};

// A string setting that must be one of `allowed`, else the default.
function oneOf<T extends string>(v: unknown, allowed: readonly T[], fallback: T): T {
  return typeof v === "string" && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

function record(v: unknown): Record<string, unknown> | null {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

function lookup(tree: unknown, key: string): unknown {
  const flat = record(tree)?.[key];
  if (flat !== undefined) return flat;
  let node: unknown = tree;
  for (const part of key.split(".")) {
    const r = record(node);
    if (!r) return undefined;
    node = r[part];
  }
  return node;
}

// A dotted key of an editor_settings_get answer: the effective settings, else the defaults.
export function settingIn(answer: unknown, key: string): unknown {
  const a = record(answer);
  for (const source of [a?.settings, a?.defaults]) {
    const value = lookup(source, key);
    if (value !== undefined) return value;
  }
  return undefined;
}

// Whole columns at least 1, at most 64 of them.
const numbers = (v: unknown): number[] =>
  Array.isArray(v)
    ? v.filter((n): n is number => typeof n === "number" && Number.isInteger(n) && n > 0).slice(0, 64)
    : [];

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

function fileTypes(v: unknown): Record<string, FileTypeRule> {
  const out: Record<string, FileTypeRule> = {};
  for (const [id, rule] of Object.entries(record(v) ?? {})) {
    const r = record(rule);
    if (!id || !r) continue;
    out[id] = {
      patterns: strings(r.patterns),
      removedPatterns: strings(r.removedPatterns),
      hashbangs: strings(r.hashbangs),
    };
  }
  return out;
}

export function resolvePrefs(answer: unknown): EditorPrefs {
  const get = (key: string) => settingIn(answer, key);
  const { bool, num, str } = typedSettings(get);
  const d = DEFAULT_PREFS;
  const tab = get("editor.tabSize");
  const size = num("editor.fontSize", d.fontSize);
  const height = num("editor.lineHeight", d.lineHeight);
  return {
    lineNumbers: bool("editor.appearance.lineNumbers", d.lineNumbers),
    lineWrapping: bool("editor.softWrap", d.lineWrapping),
    softWrapFiles: str("editor.general.softWrapFiles", d.softWrapFiles),
    softWrapIndent: bool("editor.general.softWrapIndent", d.softWrapIndent),
    distractionFreeWidth: Math.min(500, Math.max(20, positiveInt(get("editor.appearance.distractionFreeWidth")) ?? 80)),
    highlightBraces: bool("editor.codeEditing.highlightBraces", d.highlightBraces),
    highlightSelection: bool("editor.codeEditing.highlightSelection", d.highlightSelection),
    tabSize: typeof tab === "number" && Number.isInteger(tab) && tab > 0 ? tab : d.tabSize,
    insertSpaces: bool("editor.insertSpaces", d.insertSpaces),
    autoSave: bool("files.autoSave", d.autoSave),
    saveOnIdle: bool("general.saveOnIdle", d.saveOnIdle),
    idleSeconds: idleSeconds(get("general.idleSeconds")),
    trimTrailingWhitespace: bool("files.trimTrailingWhitespace", d.trimTrailingWhitespace),
    trimScope: oneOf(get("editor.general.stripTrailingScope"), ["modified", "all"], d.trimScope),
    keepTrailingOnCaretLine: bool("editor.general.keepTrailingOnCaretLine", d.keepTrailingOnCaretLine),
    removeTrailingBlankLines: bool("editor.general.removeTrailingBlankLines", d.removeTrailingBlankLines),
    ensureFinalNewline: bool("files.ensureFinalNewline", d.ensureFinalNewline),
    editorconfig: bool("editor.codeStyle.editorconfig", d.editorconfig),
    fileTypes: fileTypes(get("files.fileTypes")),
    languageIndents: languageIndents(get("editor.codeStyle.languages")),
    syncOnFocus: bool("files.syncOnFocus", d.syncOnFocus),
    caretBlinking: bool("editor.appearance.caretBlinking", d.caretBlinking),
    caretBlinkPeriod: num("editor.appearance.caretBlinkPeriod", d.caretBlinkPeriod),
    camelHumps: bool("editor.smartKeys.camelHumps", d.camelHumps),
    backspaceUnindent: oneOf(
      get("editor.smartKeys.backspaceUnindent"),
      ["autoindent", "nearest", "none"],
      d.backspaceUnindent,
    ),
    fontFamily: str("editor.fontFamily", d.fontFamily),
    fontSize: size > 0 ? size : d.fontSize,
    lineHeight: height > 0 ? height : d.lineHeight,
    lsp: resolveFeatures(get),
    formatOnSave: bool("editor.formatOnSave", d.formatOnSave),
    actionsOnSave: strings(get("editor.actionsOnSave")),
    showWhitespace: bool("editor.showWhitespace", d.showWhitespace),
    whitespace: {
      leading: bool("editor.appearance.whitespaceLeading", true),
      inner: bool("editor.appearance.whitespaceInner", true),
      trailing: bool("editor.appearance.whitespaceTrailing", true),
    },
    hardWrapGuides: bool("editor.appearance.hardWrapGuides", d.hardWrapGuides),
    hardWrapAt: positiveInt(get("editor.codeStyle.hardWrapAt")) ?? d.hardWrapAt,
    visualGuides: numbers(get("editor.codeStyle.visualGuides")),
    stickyScroll: bool("editor.stickyScroll", d.stickyScroll),
    smoothCaretBlinking: bool("editor.appearance.smoothCaretBlinking", d.smoothCaretBlinking),
    smoothCaretMovement: bool("editor.appearance.smoothCaretMovement", d.smoothCaretMovement),
    caretMovementStyle: oneOf(get("editor.appearance.caretMovementStyle"), ["snappy", "gliding"], d.caretMovementStyle),
    caretScroll: oneOf(get("editor.general.caretScroll"), ["minimize", "center"], d.caretScroll),
    methodSeparators: bool("editor.appearance.methodSeparators", d.methodSeparators),
    reformatOnPaste: oneOf(
      get("editor.smartKeys.reformatOnPaste"),
      ["none", "indentBlock", "indentEachLine"],
      d.reformatOnPaste,
    ),
    richTextCopy: bool("editor.general.richTextCopy", d.richTextCopy),
    ligatures: bool("editor.ligatures", d.ligatures),
    indentGuides: bool("editor.appearance.indentGuides", d.indentGuides),
    rainbowBrackets: bool("editor.rainbowBrackets", d.rainbowBrackets),
    blockCaret: bool("editor.appearance.blockCaret", d.blockCaret),
    fontWeight: fontWeight(get("editor.fontWeight"), d.fontWeight),
    boldFontWeight: fontWeight(get("editor.boldFontWeight"), d.boldFontWeight),
    fallbackFont: str("editor.fallbackFont", d.fallbackFont),
    foldingOutline: bool("editor.folding.showOutline", d.foldingOutline),
    foldAtOpen: {
      fileHeader: bool("editor.folding.fileHeader", d.foldAtOpen.fileHeader),
      imports: bool("editor.folding.imports", d.foldAtOpen.imports),
      docComments: bool("editor.folding.docComments", d.foldAtOpen.docComments),
    },
    intentionBulb: bool("editor.appearance.intentionBulb", d.intentionBulb),
    breadcrumbs: {
      show: bool("editor.breadcrumbs.show", d.breadcrumbs.show),
      placement: oneOf(get("editor.breadcrumbs.placement"), ["top", "bottom"], d.breadcrumbs.placement),
      disabledLanguages: strings(get("editor.breadcrumbs.disabledLanguages")),
    },
    smartHome: bool("editor.smartKeys.smartHome", d.smartHome),
    pairBrackets: bool("editor.smartKeys.pairBrackets", d.pairBrackets),
    pairQuotes: bool("editor.smartKeys.pairQuotes", d.pairQuotes),
    smartIndent: bool("editor.smartKeys.smartIndent", d.smartIndent),
    tabOutOfPair: bool("editor.smartKeys.tabOutOfPair", d.tabOutOfPair),
    scrollPastEnd: bool("editor.general.scrollPastEnd", d.scrollPastEnd),
    dragAndDrop: bool("editor.general.dragAndDrop", d.dragAndDrop),
    wheelZoom: bool("editor.general.wheelZoom", d.wheelZoom),
    detectIndents: bool("editor.codeStyle.detectIndents", d.detectIndents),
    // One to twenty lines.
    stickyLinesMax: Math.min(
      20,
      Math.max(1, positiveInt(get("editor.codeEditing.stickyLinesMax")) ?? d.stickyLinesMax),
    ),
    tabs: {
      placement: oneOf(get("editor.tabs.placement"), ["top", "bottom", "left", "right", "none"], d.tabs.placement),
      multipleRows: bool("editor.tabs.multipleRows", d.tabs.multipleRows),
      oneRowOverflow: oneOf(get("editor.tabs.oneRowOverflow"), ["scroll", "squeeze"], d.tabs.oneRowOverflow),
      pinnedSeparateRow: bool("editor.tabs.pinnedSeparateRow", d.tabs.pinnedSeparateRow),
      showFileIcon: bool("editor.tabs.showFileIcon", d.tabs.showFileIcon),
      showExtension: bool("editor.tabs.showExtension", d.tabs.showExtension),
      showDirectoryForNonUnique: bool("editor.tabs.showDirectoryForNonUnique", d.tabs.showDirectoryForNonUnique),
      markModified: bool("editor.tabs.markModified", d.tabs.markModified),
      showFullPathOnHover: bool("editor.tabs.showFullPathOnHover", d.tabs.showFullPathOnHover),
      closeButton: !bool("editor.tabs.showCloseButton", true)
        ? "none"
        : oneOf(get("editor.tabs.closeButtonPosition"), ["left", "right"], "right"),
      sortAlphabetically: bool("editor.tabs.sortAlphabetically", d.tabs.sortAlphabetically),
      openAtEnd: bool("editor.tabs.openAtEnd", d.tabs.openAtEnd),
      tabLimit: Math.min(100, positiveInt(get("editor.tabs.tabLimit")) ?? d.tabs.tabLimit),
      closingPolicy: oneOf(get("editor.tabs.closingPolicy"), ["unchanged", "lru"], d.tabs.closingPolicy),
      activateOnClose: oneOf(get("editor.tabs.activateOnClose"), ["left", "right", "mru"], d.tabs.activateOnClose),
    },
  };
}

// Rounded to the nearest 50 and held to 100..900; anything but a finite number gives the default.
/** @testOnly */
export function fontWeight(v: unknown, fallback: number): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return fallback;
  return Math.min(900, Math.max(100, Math.round(v / 50) * 50));
}

// Rounded and held to 1..3600; anything but a finite number gives 15.
/** @testOnly */
export function idleSeconds(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return 15;
  return Math.min(3600, Math.max(1, Math.round(v)));
}

export function caretBlinkRate(prefs: Pick<EditorPrefs, "caretBlinking" | "caretBlinkPeriod">): number {
  return prefs.caretBlinking ? Math.min(5000, Math.max(100, 2 * prefs.caretBlinkPeriod)) : 0;
}

export function cssFontFamily(family: string): string {
  return family.replace(/["\\;{}]/g, "");
}

function globToRegExp(glob: string): RegExp {
  const body = glob
    .replace(/[.+^${}()|[\]\\]/g, "\\$&")
    .replace(/\*/g, ".*")
    .replace(/\?/g, ".");
  return new RegExp(`^${body}$`, "i");
}

export function baseName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

// Whether soft wrap applies to the file: its name against the patterns, split at ";" or ",".
export function wrapsFile(prefs: Pick<EditorPrefs, "lineWrapping" | "softWrapFiles">, path: string): boolean {
  if (!prefs.lineWrapping) return false;
  const name = baseName(path);
  return prefs.softWrapFiles
    .split(/[;,]/)
    .map((p) => p.trim())
    .some((p) => p !== "" && globToRegExp(p).test(name));
}

// The user's file-type mapping for a file name: an exact pattern wins at once, else the longest
// matching glob, else the longest matching "*.ext" (the name longer than the extension).
export function mappedLanguage(fileTypesMap: Record<string, FileTypeRule>, path: string): string | null {
  const name = baseName(path);
  let glob: { id: string; len: number } | null = null;
  let ext: { id: string; len: number } | null = null;
  for (const [id, rule] of Object.entries(fileTypesMap)) {
    for (const p of rule.patterns) {
      if (!/[*?]/.test(p)) {
        if (p.toLowerCase() === name.toLowerCase()) return id;
        continue;
      }
      if (!globToRegExp(p).test(name)) continue;
      if (/^\*\.[^*?]+$/.test(p)) {
        if (name.length > p.length - 1 && (!ext || p.length > ext.len)) ext = { id, len: p.length };
      } else if (!glob || p.length > glob.len) glob = { id, len: p.length };
    }
  }
  return glob?.id ?? ext?.id ?? null;
}

// A language's own code style, each value given only when the language sets it.
interface LanguageIndent {
  tabSize?: number;
  indent?: number;
  useTab?: boolean;
  hardWrapAt?: number;
  lineCommentAtFirstColumn?: boolean;
  lineCommentAddSpace?: boolean;
}

const positiveInt = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) && v > 0 ? v : null);

// The `editor.codeStyle.languages` map, keeping only the values that read as such.
function languageIndents(v: unknown): Record<string, LanguageIndent> {
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  const out: Record<string, LanguageIndent> = {};
  for (const [id, style] of Object.entries(v as Record<string, unknown>)) {
    if (!style || typeof style !== "object" || Array.isArray(style)) continue;
    const s = style as Record<string, unknown>;
    const own: LanguageIndent = {};
    const tab = positiveInt(s.tabSize);
    const indent = positiveInt(s.indent);
    if (tab !== null) own.tabSize = tab;
    if (indent !== null) own.indent = indent;
    if (typeof s.useTab === "boolean") own.useTab = s.useTab;
    const wrap = positiveInt(s.hardWrapAt);
    if (wrap !== null) own.hardWrapAt = wrap;
    if (typeof s.lineCommentAtFirstColumn === "boolean") own.lineCommentAtFirstColumn = s.lineCommentAtFirstColumn;
    if (typeof s.lineCommentAddSpace === "boolean") own.lineCommentAddSpace = s.lineCommentAddSpace;
    out[id] = own;
  }
  return out;
}

// Indentation from the file's .editorconfig (the document record's `editorconfig`: indentStyle,
// indentSize, tabWidth, each null when not given), else the language's own code style, else the
// preferences.
// The file's own indentation, when its text shows one, comes between the two: a tab-indented file
// gets tabs whatever the defaults say.
export function indentOf(
  editorconfig: Record<string, unknown> | null | undefined,
  prefs: Pick<EditorPrefs, "tabSize" | "insertSpaces"> & Partial<Pick<EditorPrefs, "languageIndents">>,
  language?: string,
  detected?: DetectedIndent | null,
): { tabSize: number; insertSpaces: boolean } {
  const ec = editorconfig ?? {};
  const own = (language && prefs.languageIndents?.[language]) || {};
  const base = own.indent ?? own.tabSize ?? prefs.tabSize;
  const spaces = detected ? detected.insertSpaces : own.useTab === undefined ? prefs.insertSpaces : !own.useTab;
  const fromFile = detected?.insertSpaces ? detected.size : undefined;
  const size = positiveInt(ec.indentSize) ?? positiveInt(ec.tabWidth) ?? fromFile ?? base;
  const style = ec.indentStyle;
  return { tabSize: size, insertSpaces: style === "space" ? true : style === "tab" ? false : spaces };
}

export interface DetectedIndent {
  insertSpaces: boolean;
  // The step between indented lines when spaces indent (2, 4 …).
  size?: number;
}

// Lines looked at: the first ones tell a file's habit, and a huge file is not walked whole.
export const DETECT_LINES = 2000;

// How the text indents: tabs when more lines start with a tab than with spaces, else spaces with
// the step most often seen between one indented line and the next; null when no line is indented.
// Given the text or its lines.
export function detectIndent(text: string | readonly string[]): DetectedIndent | null {
  let tabs = 0;
  let spaced = 0;
  const steps = new Map<number, number>();
  let previous = 0;
  const lines = typeof text === "string" ? text.split("\n", DETECT_LINES) : text;
  for (let n = 0; n < DETECT_LINES && n < lines.length; n++) {
    const line = lines[n];
    if (line.trim() === "") continue;
    if (line[0] === "\t") {
      tabs++;
      continue;
    }
    const width = line.length - line.replace(/^ +/, "").length;
    if (width > 0) spaced++;
    // A lone space before "*" continues a block comment, not an indent.
    if (width > 0 && !(width % 2 === 1 && line[width] === "*")) {
      const step = Math.abs(width - previous);
      if (step > 0 && step <= 8) steps.set(step, (steps.get(step) ?? 0) + 1);
      previous = width;
    } else if (width === 0) previous = 0;
  }
  if (tabs === 0 && spaced === 0) return null;
  if (tabs > spaced) return { insertSpaces: false };
  let best = 0;
  let count = 0;
  for (const [step, seen] of steps) if (seen > count || (seen === count && step < best)) [best, count] = [step, seen];
  return best > 0 ? { insertSpaces: true, size: best } : { insertSpaces: true };
}

// The save tidy-up flags: .editorconfig's when it is followed and gives them, else the preferences.
export function saveActions(
  editorconfig: Record<string, unknown> | null | undefined,
  prefs: Pick<EditorPrefs, "editorconfig" | "trimTrailingWhitespace" | "ensureFinalNewline">,
): { trim: boolean; finalNewline: boolean } {
  const flag = (v: unknown): boolean | null => (typeof v === "boolean" ? v : null);
  const ec = prefs.editorconfig ? (editorconfig ?? {}) : {};
  return {
    trim: flag(ec.trimTrailingWhitespace) ?? prefs.trimTrailingWhitespace,
    finalNewline: flag(ec.insertFinalNewline) ?? prefs.ensureFinalNewline,
  };
}

// The one change that trims trailing spaces and tabs (of the lines `trimmed` lets, by 0-based line
// number), drops the blank lines at the end, and ends the text with a line feed.
export function tidyChanges(
  text: string,
  opts: { trim: boolean; finalNewline: boolean; trimmed?: (line: number) => boolean; blankLinesAtEnd?: boolean },
): { from: number; to: number; insert: string }[] {
  const out: { from: number; to: number; insert: string }[] = [];
  // Where the trailing blank lines start: everything after the last line with text on it.
  const lastText = /\S[^\n]*(?![\s\S]*\S)/.exec(text);
  const blankFrom = lastText ? lastText.index + lastText[0].length : 0;
  const tail = text.slice(blankFrom);
  const dropBlank = opts.blankLinesAtEnd === true && lastText !== null && tail.includes("\n") && tail !== "\n";
  if (opts.trim) {
    const re = /[ \t]+$/gm;
    let line = 0;
    let counted = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      for (let i = text.indexOf("\n", counted); i >= 0 && i < m.index; i = text.indexOf("\n", i + 1)) line++;
      counted = m.index;
      if (dropBlank && m.index >= blankFrom) break;
      if (opts.trimmed && !opts.trimmed(line)) continue;
      out.push({ from: m.index, to: m.index + m[0].length, insert: "" });
    }
  }
  if (dropBlank) {
    out.push({ from: blankFrom, to: text.length, insert: opts.finalNewline || text.endsWith("\n") ? "\n" : "" });
    return out;
  }
  if (opts.finalNewline) {
    const lastBreak = text.lastIndexOf("\n");
    const last = text.slice(lastBreak + 1);
    const lastTrimmed = opts.trim ? last.replace(/[ \t]+$/, "") : last;
    if (lastTrimmed !== "") out.push({ from: text.length, to: text.length, insert: "\n" });
  }
  return out;
}

// Where a language's line comments go: Python, Go and Rust put them at the text with a space after the
// token, every other language at the first column with none, unless its code style says otherwise.
const COMMENT_AT_TEXT = new Set(["python", "go", "rust"]);

interface LineCommentStyle {
  firstColumn: boolean;
  addSpace: boolean;
}

export function lineCommentStyle(prefs: Pick<EditorPrefs, "languageIndents">, language: string): LineCommentStyle {
  const own = prefs.languageIndents[language] ?? {};
  const atText = COMMENT_AT_TEXT.has(language);
  return {
    firstColumn: own.lineCommentAtFirstColumn ?? !atText,
    addSpace: own.lineCommentAddSpace ?? atText,
  };
}

// The hard-wrap column of a language: its own, else the general one.
export function hardWrapOf(prefs: Pick<EditorPrefs, "languageIndents" | "hardWrapAt">, language: string): number {
  return prefs.languageIndents[language]?.hardWrapAt ?? prefs.hardWrapAt;
}
