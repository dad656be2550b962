// One editor view of a document: the CodeMirror state with the extension stack every view gets, the
// compartments that preferences, language and size reconfigure, and the bridge to the model.
import { autocompletion, closeBrackets, closeBracketsKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import {
  bracketMatching,
  foldGutter,
  foldKeymap,
  HighlightStyle,
  indentOnInput,
  indentUnit,
} from "@codemirror/language";
import { forEachDiagnostic, setDiagnosticsEffect } from "@codemirror/lint";
import { highlightSelectionMatches } from "@codemirror/search";
import {
  Annotation,
  ChangeSet,
  Compartment,
  EditorSelection,
  EditorState,
  Prec,
  Transaction,
  StateEffect,
  type Extension,
} from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
  type ViewUpdate,
} from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { editorLanguages } from "../floor/editorLanguages";
import { text } from "../i18n";
import { HEAVY_CHARS, type DocumentModel, type DocumentView } from "./document";
import { treeHighlighting } from "./highlight";
import {
  describeLanguage,
  loadLanguage,
  MODE_COMPLETION_LIMIT,
  modeOnItsWay,
  modeCompletionAfterServer,
  withoutModeCompletion,
} from "./languages";
import { caretBlinkRate, cssFontFamily, hardWrapOf, wrapsFile, type EditorPrefs } from "./prefs";
import { editorOff, part } from "./benchOff";
import { editingExtensions } from "./edit/actions";
import { structureChanged, structureExtensions } from "./structure";
import { intentionBulbShown } from "./bulbShown";
import { treeColouring } from "./treeColours";
import { typingHoldsAnimations } from "./typingStill";
import { caretInText } from "./caretInText";
import { completionListScroll } from "./completionList";
import { tooltipsInLayer } from "./tooltipLayer";
import { caretBehaviour, hangingIndent, visualAids } from "./visual";
import { editingPrefs } from "./editingPrefs";
import { clipboardBehaviour } from "./clipboard";
import { followSyntaxEffects } from "./effects";
import { commentTokensExtension, commentTokensFor } from "./commentTokens";
import { activeEditor, contributedExtensions, contributionsVersion, registerEditorHandle } from "./service";

const origin = Annotation.define<"remote" | "mirror" | "tidy">();

interface SlotHost {
  onFocus?(): void;
  onSelection?(caret: { line: number; col: number; offset: number }): void;
  onUserEdit?(caret: { line: number; col: number }): void;
  onEscape?(): void;
}

const SYNTAX: [Parameters<typeof HighlightStyle.define>[0][number]["tag"], string][] = [
  [t.keyword, "keyword"],
  [[t.variableName], "variable"],
  [[t.constant(t.variableName), t.bool, t.null, t.atom], "constant"],
  [t.propertyName, "property"],
  [t.function(t.definition(t.variableName)), "function"],
  [t.function(t.variableName), "function-call"],
  [t.standard(t.variableName), "builtin"],
  [[t.typeName, t.className, t.namespace], "type"],
  [t.number, "number"],
  [[t.string, t.special(t.string), t.attributeValue], "string"],
  [t.escape, "escape"],
  [t.invalid, "invalid"],
  // Stream modes tag their comments with the plain comment tag.
  [[t.comment, t.lineComment, t.blockComment], "comment"],
  [t.docComment, "doc-comment"],
  [[t.meta, t.annotation], "decorator"],
  [[t.punctuation, t.bracket, t.operator], "punct"],
  [t.tagName, "tag"],
  [t.attributeName, "attribute"],
  [t.self, "self"],
  [t.heading, "markup-heading"],
  [t.monospace, "markup-code"],
  [[t.link, t.url], "link"],
  [t.regexp, "regexp"],
];

const highlightStyle = HighlightStyle.define(
  SYNTAX.map(([tag, name]) => ({
    tag,
    color: `var(--tk-syn-${name})`,
    fontStyle: `var(--tk-syn-${name}-italic, ${name === "comment" ? "var(--tk-syn-comment-style, italic)" : name === "doc-comment" || name === "constant" ? "italic" : "normal"})`,
    // A scheme's bold takes the bold weight of the font settings (the scheme's rules say so), the
    // rest the main weight.
    fontWeight: `var(--tk-syn-${name}-bold, ${name === "markup-heading" ? "600" : "var(--cm-font-weight, 400)"})`,
    backgroundColor: `var(--tk-syn-${name}-bg, transparent)`,
    ...(name === "link" ? { textDecoration: "underline" } : {}),
  })),
);

const editorTheme = EditorView.theme({
  "&": {
    backgroundColor: "var(--tk-editor-bg, var(--tk-background))",
    color: "var(--tk-editor-fg, var(--tk-foreground))",
    height: "100%",
    fontSize: "var(--cm-font-size, 13px)",
  },
  ".cm-scroller": {
    fontFamily: "var(--cm-font-family)",
    lineHeight: "var(--cm-line-height, 22px)",
    fontVariantLigatures: "var(--cm-ligatures, none)",
    fontWeight: "var(--cm-font-weight, 400)",
  },
  ".cm-cursor": { borderLeftWidth: "2px", borderLeftColor: "var(--tk-editor-caret, currentColor)" },
  // A block over the character after the caret, in the caret colour at 60 %.
  "&.cm-tk-caretBlock .cm-cursor": {
    borderLeftWidth: "0",
    width: "1ch",
    backgroundColor: "color-mix(in srgb, var(--tk-editor-caret, currentColor) 60%, transparent)",
  },
});

const foldChevrons = foldGutter({
  foldingChanged: structureChanged,
  markerDOM: (open) => {
    const span = document.createElement("span");
    span.title = text(open ? "editor.structure.fold" : "editor.structure.unfold");
    span.textContent = open ? "⌄" : "›";
    return span;
  },
});

// A document's path inside its root, as the file commands take it.
function relativeTo(root: string, path: string): string {
  const r = root.replace(/\/+$/, "");
  return path.startsWith(`${r}/`) ? path.slice(r.length + 1) : path;
}

function errorsShown(state: EditorState): number {
  let n = 0;
  forEachDiagnostic(state, (d) => {
    if (d.severity === "error") n++;
  });
  return n;
}

function clampLine(n: number, fallback: number): number {
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

// Where a view stands, as the editor's own snapshot: a line near its top edge and how far below the
// edge that line is. The editor puts it back once the lines are measured and keeps that line in place
// from there; a scroll written from outside while it measures is moved again by that keeping, by the
// heights just measured (a line or so off).
type Place = ReturnType<EditorView["scrollSnapshot"]>;

// What moves a view on the user's behalf, after which a place held for it is let go.
const USER_MOVES = ["wheel", "mousedown", "touchstart", "keydown"] as const;

// Whether a transaction moves the view on purpose (the caret or a range scrolled into view).
function scrollsOnPurpose(tr: Transaction): boolean {
  return (
    tr.scrollIntoView ||
    tr.effects.some((e) => e.value !== null && typeof e.value === "object" && "isSnapshot" in e.value)
  );
}

export class EditorSlot implements DocumentView {
  private state: EditorState;
  private view: EditorView | null = null;
  private scrollTop = 0;
  // Where the view stood, by the line at its top: a view made again estimates the heights of lines
  // above the screen anew (code vision's lines among them), so a pixel offset alone lands elsewhere.
  private place: Place | null = null;
  // A view made again holds its place through the heights that change once it is drawn (lines
  // measured, code vision, folds, hints arriving late) until the user moves it: the editor's own
  // keeping of the line at the top misses a change made in the frame a scroll is, and one made
  // while the view has no focus.
  private pinned = false;
  private holding = false;
  // A view not held is put back at its place when the heights above its top change in a transaction
  // and nothing has scrolled it since: the editor keeps that line only when it measures before the
  // next transaction, and a view being hidden may not scroll as far as it asks. Till the first scroll
  // after that measure ("ours"), a scroll is the editor's on the way there, not a move to keep.
  private settling: "no" | "asked" | "ours" = "no";
  private settleTries = 0;
  // Whether `scrollTop` was read from this view's own scroll (a view made again starts from the last).
  private keptHere = false;
  private unregisterHandle: (() => void) | null = null;
  private pendingReveal: { anchor: number; head: number; center: boolean } | null = null;
  private stopContributions: () => void;
  private stopLanguage: () => void;
  private modeArrived!: () => void;
  // Taken out with the first mode put in.
  private languageLoaded: Extension = modeOnItsWay.of(new Promise<void>((done) => (this.modeArrived = done)));
  private readonly c = {
    lineNumbers: new Compartment(),
    language: new Compartment(),
    indent: new Compartment(),
    readOnly: new Compartment(),
    wrap: new Compartment(),
    behaviour: new Compartment(),
    font: new Compartment(),
    heavy: new Compartment(),
    structure: new Compartment(),
    treeColours: new Compartment(),
    visual: new Compartment(),
    foldGutter: new Compartment(),
    contributions: new Compartment(),
  };

  constructor(
    readonly model: DocumentModel,
    readonly tabId: string,
    private host: SlotHost,
    from?: EditorSlot,
  ) {
    followSyntaxEffects(highlightStyle, SYNTAX);
    model.showRemote();
    this.state = EditorState.create({
      doc: model.text(),
      selection: from ? from.currentState().selection : undefined,
      extensions: this.extensions(),
    });
    if (from) this.scrollTop = from.view?.scrollDOM.scrollTop ?? from.scrollTop;
    model.slots.add(this);
    this.stopContributions = contributionsVersion.subscribe(() =>
      this.dispatchEffects(this.c.contributions.reconfigure(contributedExtensions(model.ctx()))),
    );
    const offVersion = model.languageVersion.subscribe(() => void this.loadMode());
    // A language registered later (a plugin's) may claim this document.
    const offRegistered = editorLanguages.subscribe(() => void this.loadMode());
    // The benchmark's parts switched off or on again: the whole configuration anew, the text kept.
    // A compartment keeps what it holds through a whole new configuration, so each is given its
    // content again as well.
    const offBench = editorOff.subscribe(() => {
      this.dispatchEffects(
        StateEffect.reconfigure.of(this.extensions()),
        this.c.contributions.reconfigure(contributedExtensions(model.ctx())),
      );
      this.reconfigure();
      void this.loadMode();
    });
    this.stopLanguage = () => {
      offVersion();
      offRegistered();
      offBench();
    };
    void this.loadMode();
  }

  private prefs(): EditorPrefs {
    return this.model.host.prefs();
  }

  private extensions(): Extension[] {
    const p = this.prefs();
    return [
      editorTheme,
      EditorState.lineSeparator.of("\n"),
      this.c.lineNumbers.of(this.lineNumbersExt(p)),
      this.c.foldGutter.of(this.foldGutterExt(p)),
      this.c.structure.of(this.structureExt(p)),
      part("specialChars", highlightSpecialChars()),
      part("activeLine", [highlightActiveLine(), highlightActiveLineGutter()]),
      history(),
      dropCursor(),
      EditorState.allowMultipleSelections.of(true),
      rectangularSelection(),
      crosshairCursor(),
      part("indentOnInput", indentOnInput()),
      // The list draws its rows anew at each key: 40 (CodeMirror's default is 100) are a few of its
      // pages, and the rest are drawn as the selection moves to them. Drawing and collecting 100 rows
      // cost each key of a typed word about 2 ms (12.5 ms a key against 10.8).
      autocompletion({ maxRenderedOptions: 40 }),
      completionListScroll(),
      tooltipsInLayer(),
      part("closeBrackets", closeBrackets()),
      part("treeHighlighting", treeHighlighting(highlightStyle)),
      EditorView.contentAttributes.of({
        spellcheck: "false",
        autocorrect: "off",
        autocapitalize: "off",
        "aria-label": text("editor.core.label", { path: this.model.path }),
        // Completion's own says so only while a source is listed at the caret (see quietCompletion).
        "aria-autocomplete": "list",
      }),
      // The text-editing basics; a key that a keymap binds never reaches them (the keymap's layer).
      Prec.low(keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...foldKeymap, indentWithTab])),
      this.c.language.of(this.languageLoaded),
      this.c.treeColours.of([]),
      this.c.indent.of(this.indentExt()),
      this.c.readOnly.of(this.readOnlyExt()),
      this.c.wrap.of(this.wrapExt(p)),
      this.c.behaviour.of(this.behaviourExt(p)),
      this.c.font.of(this.fontExt(p)),
      this.c.heavy.of(this.heavyExt(p)),
      this.c.visual.of(this.visualExt(p)),
      this.c.contributions.of(contributedExtensions(this.model.ctx())),
      part(
        "editing",
        editingExtensions({
          ctx: () => this.model.ctx(),
          wraps: () => this.wraps(),
          toggleWrap: () => this.model.toggleSoftWrap(this.wraps()),
        }),
      ),
      Prec.highest(
        keymap.of([
          {
            key: "Escape",
            run: () => {
              if (!this.host.onEscape) return false;
              this.host.onEscape();
              return true;
            },
          },
        ]),
      ),
      // Anything scrolled into view (a reveal, the caret, a preview the editor follows) moves the view
      // from the place held for it.
      EditorView.scrollHandler.of(() => {
        this.pinned = false;
        this.settling = "no";
        return false;
      }),
      part(
        "slot.listener",
        EditorView.updateListener.of((u) => {
          if (u.docChanged) this.mapPlace(u.changes);
          this.followHeights(u);
          for (const tr of u.transactions) {
            if (tr.docChanged && !tr.annotation(origin)) {
              this.model.localEdit(tr.changes, this);
              const c = this.caret();
              this.host.onUserEdit?.({ line: c.line, col: c.col });
            }
          }
          if (u.focusChanged && u.view.hasFocus) {
            this.model.lastFocused = this;
            activeEditor.set({ view: u.view, ctx: this.model.ctx() });
            this.host.onFocus?.();
          }
          if (u.selectionSet || u.docChanged) this.host.onSelection?.(this.caret());
          // Crossing the heavy limit turns the costly aids off or on again, after this update.
          if (u.docChanged && u.startState.doc.length > HEAVY_CHARS !== u.state.doc.length > HEAVY_CHARS)
            queueMicrotask(() => {
              const p = this.prefs();
              this.dispatchEffects(
                this.c.heavy.reconfigure(this.heavyExt(p)),
                this.c.structure.reconfigure(this.structureExt(p)),
                this.c.visual.reconfigure(this.visualExt(p)),
              );
            });
          if (u.transactions.some((tr) => tr.effects.some((e) => e.is(setDiagnosticsEffect)))) {
            const problems = errorsShown(u.state);
            if (this.model.getMeta().problems !== problems) this.model.setMeta({ problems });
          }
        }),
      ),
    ];
  }

  private lineNumbersExt(p: EditorPrefs): Extension {
    return p.lineNumbers ? part("lineNumbers", lineNumbers()) : [];
  }

  // The folding outline: without it regions still fold from the keys and menus.
  private foldGutterExt(p: EditorPrefs): Extension {
    return p.foldingOutline ? part("foldGutter", foldChevrons) : [];
  }

  private indentExt(): Extension {
    const { tabSize, insertSpaces } = this.model.getMeta().indent;
    return [EditorState.tabSize.of(tabSize), indentUnit.of(insertSpaces ? " ".repeat(Math.max(1, tabSize)) : "\t")];
  }

  private readOnlyExt(): Extension {
    const ro = this.model.getMeta().readOnly;
    return [EditorState.readOnly.of(ro)];
  }

  private wraps(): boolean {
    const s = this.model.softWrap;
    return s === "on" || (s === "none" && wrapsFile(this.prefs(), this.model.path));
  }

  private wrapExt(p: EditorPrefs): Extension {
    return this.wraps() ? [EditorView.lineWrapping, p.softWrapIndent ? hangingIndent : []] : [];
  }

  private fontExt(p: EditorPrefs): Extension {
    const fallback = cssFontFamily(p.fallbackFont).trim();
    const family = [cssFontFamily(p.fontFamily), fallback]
      .filter((f) => f !== "")
      .map((f) => `"${f}"`)
      .concat("var(--tk-font-editor, monospace)")
      .join(", ");
    // Ligatures are drawn only when asked for: "!=" stays two characters by default.
    const ligatures = p.ligatures ? "normal" : "none";
    return EditorView.editorAttributes.of({
      style: `--cm-font-family: ${family}; --cm-font-size: ${clampLine(p.fontSize, 13)}px; --cm-line-height: ${clampLine(p.lineHeight, 22)}px; --cm-ligatures: ${ligatures}; --cm-font-weight: ${p.fontWeight}; --cm-bold-weight: ${p.boldFontWeight}; --cm-df-width: ${p.distractionFreeWidth}`,
    });
  }

  private isHeavy(): boolean {
    return this.model.heavy || (this.currentStateOrNull()?.doc.length ?? 0) > HEAVY_CHARS;
  }

  private structureExt(p: EditorPrefs): Extension {
    const model = this.model;
    return part(
      "structure",
      structureExtensions(
        {
          doc: model.id,
          path: model.path,
          whenSynced: () => model.whenSynced(),
          version: () => model.sync.serverVersion,
        },
        {
          stickyScroll: p.stickyScroll,
          methodSeparators: p.methodSeparators,
          stickyMax: p.stickyLinesMax,
          foldAtOpen: p.foldAtOpen,
        },
        model.large || model.virtual,
      ),
    );
  }

  private behaviourExt(p: EditorPrefs): Extension {
    return [
      drawSelection({ cursorBlinkRate: caretBlinkRate(p) }),
      p.blockCaret ? EditorView.editorAttributes.of({ class: "cm-tk-caretBlock" }) : [],
      intentionBulbShown.of(p.intentionBulb),
      editingPrefs(p),
      part("caretBehaviour", caretBehaviour(p)),
      clipboardBehaviour(p, highlightStyle),
      part("typingStill", typingHoldsAnimations),
      caretInText,
    ];
  }

  private visualExt(p: EditorPrefs): Extension {
    // The hard-wrap guide stands at the language's own column when its code style gives one.
    return visualAids(
      { ...p, hardWrapAt: hardWrapOf(p, this.model.getMeta().language) },
      this.isHeavy(),
      this.currentStateOrNull()?.doc.length ?? this.model.text().length,
    );
  }

  private currentStateOrNull(): EditorState | null {
    return this.view?.state ?? this.state ?? null;
  }

  private heavyExt(p: EditorPrefs): Extension {
    if (this.isHeavy()) return [];
    return [
      p.highlightBraces ? part("bracketMatching", bracketMatching()) : [],
      p.highlightSelection
        ? part("selectionMatches", highlightSelectionMatches({ minSelectionLength: 2, maxMatches: 500 }))
        : [],
    ];
  }

  private async loadMode(): Promise<void> {
    try {
      await this.putMode();
    } finally {
      this.modeArrived();
    }
  }

  private async putMode(): Promise<void> {
    if (this.model.heavy) return;
    const m = this.model.getMeta();
    const description = describeLanguage(m.uiMode, this.model.path);
    const [support, comments] = await Promise.all([
      description ? loadLanguage(description) : null,
      commentTokensFor(m.language),
    ]);
    const long = this.currentState().doc.length > MODE_COMPLETION_LIMIT;
    this.languageLoaded = [
      support ? (long ? withoutModeCompletion(support) : modeCompletionAfterServer(support)) : [],
      commentTokensExtension(comments),
    ];
    // Without a mode the back end's grammar colours the text, when it has one for the language.
    const model = this.model;
    const byTree = !support && m.language !== "plaintext" && !model.virtual;
    this.dispatchEffects(
      this.c.language.reconfigure(this.languageLoaded),
      this.c.visual.reconfigure(this.visualExt(this.prefs())),
      this.c.treeColours.reconfigure(
        byTree
          ? treeColouring(
              {
                threadId: model.host.threadId,
                root: model.host.root,
                path: relativeTo(model.host.root, model.path),
                whenSynced: () => model.whenSynced(),
              },
              highlightStyle,
            )
          : [],
      ),
    );
  }

  private dispatchEffects(...effects: import("@codemirror/state").StateEffect<unknown>[]): void {
    if (this.view) this.view.dispatch({ effects });
    else this.state = this.state.update({ effects }).state;
  }

  reconfigure(): void {
    const p = this.prefs();
    this.dispatchEffects(
      this.c.lineNumbers.reconfigure(this.lineNumbersExt(p)),
      this.c.foldGutter.reconfigure(this.foldGutterExt(p)),
      this.c.indent.reconfigure(this.indentExt()),
      this.c.readOnly.reconfigure(this.readOnlyExt()),
      this.c.wrap.reconfigure(this.wrapExt(p)),
      this.c.behaviour.reconfigure(this.behaviourExt(p)),
      this.c.font.reconfigure(this.fontExt(p)),
      this.c.heavy.reconfigure(this.heavyExt(p)),
      this.c.structure.reconfigure(this.structureExt(p)),
      this.c.visual.reconfigure(this.visualExt(p)),
    );
  }

  // The user's own transactions take along another writer's text that waits for the next frame, as
  // a transaction of its own after theirs: one update, one redraw and one measure for both, where
  // the text shown a frame later would cost a frame of its own.
  private dispatchWithRemote(trs: readonly Transaction[], view: EditorView): void {
    const typed = trs.every((tr) => !tr.annotation(origin)) ? trs.filter((tr) => tr.docChanged) : [];
    const remote = typed.length
      ? this.model.remoteAfter(
          typed.map((tr) => tr.changes),
          this,
        )
      : null;
    if (!remote) {
      view.update(trs);
      return;
    }
    const shown = trs[trs.length - 1].state.update({
      changes: remote.changes,
      annotations: [origin.of("remote"), Transaction.addToHistory.of(remote.addToHistory)],
    });
    view.update([...trs, shown]);
    this.model.remoteShownBy(this);
  }

  applyChanges(changes: ChangeSet, from: "remote" | "mirror" | "tidy", addToHistory: boolean): void {
    const spec = { changes, annotations: [origin.of(from), Transaction.addToHistory.of(addToHistory)] };
    if (this.view) this.view.dispatch(spec);
    else {
      this.state = this.state.update(spec).state;
      this.mapPlace(changes);
    }
  }

  // The line at the top moves with the edits made above it.
  private mapPlace(changes: ChangeSet): void {
    if (this.place) this.place = this.place.map(changes) ?? null;
  }

  // The place kept through the heights that change once the view is drawn (see `pinned` and
  // `settling`).
  private followHeights(u: ViewUpdate): void {
    if (this.pinned) {
      if (u.heightChanged || u.geometryChanged || u.viewportChanged) this.holdPlace(u.view);
    } else if (u.transactions.length > 0) {
      if (u.heightChanged && !u.transactions.some(scrollsOnPurpose) && this.shifted(u.view)) {
        this.settling = "asked";
        this.settleTries = 0;
        this.holdPlace(u.view);
      }
    } else if (this.settling === "asked") {
      // Lines measured in the measure that put it back may move it again: asked again, a few times.
      if (u.heightChanged && this.settleTries++ < 3 && this.offPlace(u.view)) this.holdPlace(u.view);
      else this.settling = u.view.scrollDOM.scrollTop === this.scrollTop ? "no" : "ours";
    }
  }

  // Whether the kept place no longer stands at the top of a view that nothing scrolled since it was
  // kept. At the end of the text the editor keeps the bottom in place instead.
  private shifted(view: EditorView): boolean {
    const s = view.scrollDOM;
    if (!this.keptHere || s.scrollTop !== this.scrollTop || s.scrollTop + s.clientHeight >= s.scrollHeight - 1)
      return false;
    return this.offPlace(view);
  }

  private offPlace(view: EditorView): boolean {
    const at = this.place?.value;
    return !!at && Math.abs(view.lineBlockAt(at.range.head).top - at.yMargin - view.scrollDOM.scrollTop) > 1;
  }

  // Puts the place back in the editor's next measure: after each change of heights while held, until
  // the user moves the view, and once for a view not held whose place moved. Dispatched apart: it is
  // asked from inside an update.
  private holdPlace(view: EditorView): void {
    if (this.holding) return;
    this.holding = true;
    queueMicrotask(() => {
      this.holding = false;
      if ((this.pinned || this.settling === "asked") && this.place && this.view === view)
        view.dispatch({ effects: this.place });
    });
  }

  mount(parent: HTMLElement): void {
    if (this.view) return;
    this.view = new EditorView({
      state: this.state,
      parent,
      dispatchTransactions: (trs, v) => this.dispatchWithRemote(trs, v),
      ...(this.place ? { scrollTo: this.place } : {}),
    });
    // Followed as it moves: a view is destroyed once its DOM has left the page or been hidden (a
    // thread or tab no longer shown), where its scroller reads 0.
    const view = this.view;
    const scroller = view.scrollDOM;
    scroller.addEventListener("scroll", () => this.keepScroll(scroller), { passive: true });
    this.unregisterHandle = registerEditorHandle({ view, ctx: this.model.ctx() });
    const release = () => {
      this.pinned = false;
      this.settling = "no";
    };
    for (const type of USER_MOVES) view.dom.addEventListener(type, release, { capture: true, passive: true });
    this.pinned = this.place !== null;
    if (!this.pinned && this.scrollTop) {
      // Put back once the scroller is laid out and tall enough to take it, which may be some frames
      // after the view is made.
      const top = this.scrollTop;
      let frames = 0;
      const restore = () => {
        if (this.view !== view) return;
        if ((scroller.clientHeight > 0 && scroller.scrollHeight - scroller.clientHeight >= top) || ++frames >= 60)
          scroller.scrollTop = top;
        else requestAnimationFrame(restore);
      };
      requestAnimationFrame(restore);
    }
    if (this.pendingReveal) {
      const r = this.pendingReveal;
      this.pendingReveal = null;
      this.reveal(r);
    }
  }

  // A scroller that is not laid out reads 0 and says nothing of where the view stood.
  // A place still held is where the user left the view.
  private keepScroll(scroller: HTMLElement): void {
    if (!scroller.isConnected || scroller.clientHeight === 0 || this.pinned) return;
    if (this.settling !== "no") {
      if (this.settling === "ours") {
        this.settling = "no";
        this.scrollTop = scroller.scrollTop;
      }
      return;
    }
    this.scrollTop = scroller.scrollTop;
    this.keptHere = true;
    this.place = this.view && this.scrollTop > 0 ? this.view.scrollSnapshot() : null;
  }

  unmount(): void {
    if (!this.view) return;
    this.state = this.view.state;
    this.keepScroll(this.view.scrollDOM);
    if (activeEditor.get()?.view === this.view) activeEditor.set(null);
    this.unregisterHandle?.();
    this.unregisterHandle = null;
    this.view.destroy();
    this.view = null;
    this.pinned = false;
    this.settling = "no";
    this.keptHere = false;
  }

  dispose(): void {
    this.unmount();
    this.stopContributions();
    this.stopLanguage();
    this.model.slots.delete(this);
    if (this.model.lastFocused === this) this.model.lastFocused = null;
  }

  focus(): void {
    this.view?.focus();
  }

  hasFocus(): boolean {
    return this.view?.hasFocus ?? false;
  }

  editorView(): EditorView | null {
    return this.view;
  }

  currentState(): EditorState {
    return this.view?.state ?? this.state;
  }

  reveal(r: { anchor: number; head: number; center?: boolean }): void {
    const center = r.center ?? true;
    if (!this.view) {
      this.pendingReveal = { anchor: r.anchor, head: r.head, center };
      return;
    }
    this.pinned = false;
    const len = this.view.state.doc.length;
    const anchor = Math.max(0, Math.min(len, r.anchor));
    const head = Math.max(0, Math.min(len, r.head));
    this.view.dispatch({
      selection: EditorSelection.single(anchor, head),
      effects: EditorView.scrollIntoView(EditorSelection.range(anchor, head), { y: center ? "center" : "nearest" }),
      userEvent: "select.reveal",
    });
  }

  // Line and column (0-based) of a position in the document, clamped.
  offsetOf(line: number, col: number): number {
    const doc = this.currentState().doc;
    const l = doc.line(Math.max(1, Math.min(doc.lines, line + 1)));
    return l.from + Math.max(0, Math.min(l.length, col));
  }

  caret(): { line: number; col: number; offset: number } {
    const state = this.currentState();
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    return { line: line.number - 1, col: head - line.from, offset: head };
  }
}
