// One open document as the page holds it: its text for the views (kept in step by EditSync), the
// meta the views and the status bar read, saving, conflicts, line endings, encodings, read-only.
import { ChangeSet, Text, type ChangeDesc } from "@codemirror/state";
import { errorKind, errorText, isAppError } from "../ipc";
import { logFailure, notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { docEdit, docSave, type OpenedLines } from "../ipc/documents";
import { Store } from "../state";
import {
  docResolveConflict,
  docSetEncoding,
  docSetLineEnding,
  docSnapshot,
  type OpenAnswer,
  type SaveReason,
} from "./api";
import { noteOpenedText } from "./diff/conflicts";
import { EditSync, OutOfStepError, type Patch, type Scheduler, type SyncBackend } from "./editSync";
import {
  baseName,
  detectIndent,
  indentOf,
  mappedLanguage,
  saveActions,
  tidyChanges,
  type DetectedIndent,
  type EditorPrefs,
} from "./prefs";
import { publishEditorEvent, runSaveParticipants, underLibraryRoot, type EditorContext } from "./service";
import type { OpenedText } from "./openedText";
import { moveTouched, type Span } from "./touchedSpans";
import { slicedScheduler } from "./slicedFrames";

export const HEAVY_CHARS = 8_000_000;
// How long another writer's text may wait for the user's next key, while the user types.
const REMOTE_HOLD_MS = 100;
// While keys come faster than this, only a key this long after the last show takes along what came
// meanwhile: the keys between leave it waiting, so that several patches cost one change, one parse
// and one redraw. Below the hold, so that a key still comes before the hold's timer.
/** @testOnly */
export const REMOTE_TAKE_MS = 60;
// Another writer's text reaches the views of all documents through one queue, a slice a frame: a
// workspace edit over many open documents comes as a patch for each, and every view that takes one
// makes a state and parses again.
const showSlices = slicedScheduler();

type Banner = "library" | "tooLarge" | "readOnly" | "binary" | null;

interface DocMeta {
  doc: number;
  path: string;
  language: string;
  uiMode: string | null;
  encoding: string;
  lineEnding: OpenAnswer["lineEnding"];
  // Whether it takes no edits: the file's own attribute, or its thread being deleted.
  readOnly: boolean;
  // Its thread is being deleted: the folder takes no writes, and no automatic save is tried.
  closedForDeletion: boolean;
  dirty: boolean;
  conflict: boolean;
  banner: Banner;
  // The back end's copy could not be brought in step; saves are refused meanwhile.
  outOfStep: boolean;
  indent: { tabSize: number; insertSpaces: boolean };
  // Error diagnostics its views show, written by the views.
  problems: number;
}

// What a model needs from the views that show it.
export interface DocumentView {
  // The text the view shows, as a CodeMirror transaction from the model.
  applyChanges(changes: ChangeSet, origin: "remote" | "mirror" | "tidy", addToHistory: boolean): void;
  reconfigure(): void;
  hasFocus(): boolean;
  editorView(): import("@codemirror/view").EditorView | null;
}

export interface DocumentHost {
  threadId: string;
  root: string;
  prefs(): EditorPrefs;
  typed(): void;
}

export class DocumentModel {
  readonly id: number;
  readonly path: string;
  readonly virtual: boolean;
  readonly large: boolean;
  readonly editorconfig: Record<string, unknown> | null;
  // How the file indented when it was opened.
  private readonly detectedIndent: DetectedIndent | null;
  heavy: boolean;
  backendLanguage: string;
  readonly sync: EditSync;
  readonly meta: Store<DocMeta>;
  readonly slots = new Set<DocumentView>();
  lastFocused: DocumentView | null = null;
  changeCounter = 0;
  closed = false;
  retained = false;
  softWrap: "none" | "on" | "off" = "none";
  readonly languageVersion = new Store(0);
  // Bumped on every change of the text, for what shows it outside a view (the Markdown preview).
  readonly textVersion = new Store(0);

  // What the sync took in from the back end and the views do not show yet.
  private unshown: { changes: ChangeSet; workspaceEdit: boolean } | null = null;
  // When the user last typed into a view of it.
  private lastTyped = -Infinity;
  // Counts dirty events and local edits: a deferred "clean" holds only if nothing came after it.
  private dirtyEvents = 0;
  // When the views last got another writer's text.
  private lastShown = -Infinity;
  private readonly schedule: Scheduler;

  constructor(
    // The back end's answer, its text whole, as its lines, or (as the editor opens a file) made into
    // the document as it was read (openedText.ts).
    answer: OpenAnswer | OpenedLines | OpenedLines<OpenedText>,
    readonly host: DocumentHost,
    schedule?: Scheduler,
    backend?: SyncBackend,
  ) {
    this.schedule = schedule ?? showSlices;
    this.id = answer.id;
    // A virtual document goes by its URI, as its tab does.
    this.path = answer.uri ?? answer.path;
    this.virtual = answer.uri !== undefined;
    this.large = answer.large;
    this.editorconfig = answer.editorconfig ?? null;
    // Lines come cut once, as they were read: the text is made of them as they are, or was made of
    // them while they came.
    const source = "lines" in answer ? answer.lines : answer.text;
    const doc = typeof source === "string" ? source : Array.isArray(source) ? Text.of(source) : source.doc;
    this.detectedIndent = detectIndent(typeof source === "string" || Array.isArray(source) ? source : source.head);
    this.heavy = answer.large || doc.length > HEAVY_CHARS;
    this.backendLanguage = answer.language;
    this.sync = new EditSync(
      answer.version,
      doc,
      backend ?? {
        edit: (base, changes, conflict) => docEdit(this.id, base, changes, conflict),
        snapshot: () =>
          docSnapshot(this.id).then((s) => ({ version: s.version, text: s.text, diskVersion: s.diskVersion })),
      },
      {
        applyRemote: (changes, workspaceEdit) => this.applyRemote(changes, workspaceEdit),
        report: (e) => logFailure(`the edits of ${this.path} are out of sync`, e),
        editsLost: () =>
          notifyWindow({
            level: "warning",
            title: text("editor.core.resynchronisedTitle"),
            body: text("editor.core.resynchronisedBody", { path: this.path }),
          }),
        outOfStep: (out) => this.setMeta({ outOfStep: out }),
        matchesDisk: () => this.setMeta({ dirty: false }),
      },
      schedule,
    );
    // Looked through once while the string or its lines are at hand, so that the conflict tints
    // need not read the text.
    noteOpenedText(this.sync.localText, source);
    const readOnly = answer.readOnly || (!this.virtual && underLibraryRoot(answer.path));
    this.fileReadOnly = readOnly;
    const prefs = host.prefs();
    this.meta = new Store<DocMeta>({
      doc: answer.id,
      path: this.path,
      language: mappedLanguage(prefs.fileTypes, this.path) ?? answer.language,
      uiMode: answer.uiMode ?? null,
      encoding: answer.encoding,
      lineEnding: answer.lineEnding,
      readOnly,
      closedForDeletion: false,
      dirty: answer.dirty,
      conflict: answer.conflict,
      banner: this.bannerFor(readOnly, this.sync.localText.length === 0),
      outOfStep: false,
      problems: 0,
      indent: indentOf(
        this.editorconfig,
        prefs,
        mappedLanguage(prefs.fileTypes, this.path) ?? answer.language,
        prefs.detectIndents ? this.detectedIndent : null,
      ),
    });
  }

  // The file's own indentation, when the settings let it count.
  private detected(): DetectedIndent | null {
    return this.host.prefs().detectIndents ? this.detectedIndent : null;
  }

  private bannerFor(readOnly: boolean, empty: boolean): Banner {
    if (this.virtual) return null;
    if (underLibraryRoot(this.path)) return "library";
    if (!readOnly) return null;
    if (this.large && !empty) return "tooLarge";
    return empty ? "binary" : "readOnly";
  }

  getMeta(): DocMeta {
    return this.meta.get();
  }

  setMeta(patch: Partial<DocMeta>): void {
    const now = this.meta.get();
    if (Object.entries(patch).every(([k, v]) => now[k as keyof DocMeta] === v)) return;
    this.meta.set({ ...now, ...patch });
  }

  ctx(): EditorContext {
    const m = this.meta.get();
    return {
      doc: this.id,
      path: this.path,
      root: this.host.root,
      threadId: this.host.threadId,
      language: m.language,
      uiMode: m.uiMode,
      readOnly: m.readOnly,
      large: this.large,
      virtual: this.virtual,
      isDirty: () => this.meta.get().dirty,
    };
  }

  text(): Text {
    return this.sync.localText;
  }

  // The slot that takes remote changes into its undo history: the last focused, else the first.
  primary(): DocumentView | null {
    if (this.lastFocused && this.slots.has(this.lastFocused)) return this.lastFocused;
    return this.slots.values().next().value ?? null;
  }

  // Where the text was edited since it was last saved (as the views show it), for the trimming a
  // save does on modified lines only.
  private touched: Span[] = [];

  private moveTouched(changes: ChangeDesc, added: boolean): void {
    this.touched = moveTouched(this.touched, changes, added);
  }

  // A user's edit in one view: to the back end, to the other views, and the dirty mark.
  localEdit(changes: ChangeSet, from: DocumentView, typing = true): void {
    if (changes.empty) return;
    // A "clean" still waiting on its edit's answer is not about this edit.
    this.dirtyEvents++;
    this.moveTouched(changes, true);
    // Made on a text that lacks what is not shown yet: the edit moves over that, and that over it.
    const unshown = this.unshown;
    let mine = changes;
    if (unshown) {
      mine = changes.map(unshown.changes, true);
      unshown.changes = unshown.changes.map(changes);
    }
    this.sync.local(mine);
    if (typing) {
      this.lastTyped = performance.now();
      this.changeCounter++;
      this.host.typed();
    }
    for (const slot of this.slots) if (slot !== from) slot.applyChanges(changes, "mirror", false);
    if (typing && !this.meta.get().dirty) this.setMeta({ dirty: true });
    this.textVersion.update((n) => n + 1);
  }

  // The sync has the change at once; the views get it, with whatever else came meanwhile, once the
  // next frame is drawn: a patch that lands between a key and its frame does not hold that frame up.
  private applyRemote(changes: ChangeSet, workspaceEdit: boolean): void {
    this.changeCounter++;
    if (this.unshown && this.unshown.workspaceEdit !== workspaceEdit) this.showRemote();
    if (this.unshown) this.unshown.changes = this.unshown.changes.compose(changes);
    else {
      const held = (this.unshown = { changes, workspaceEdit });
      // While the user types, the next key takes it along (one redraw for both); a pause shows it.
      // The timer shows only what it was set for, not what came after a key took that along.
      if (performance.now() - this.lastTyped < REMOTE_HOLD_MS)
        setTimeout(() => {
          if (this.unshown === held) this.showRemote();
        }, REMOTE_HOLD_MS);
      else this.schedule(() => this.showRemote());
    }
    this.textVersion.update((n) => n + 1);
  }

  // Brings the views to the model's text: before anything reads a view and the model together.
  showRemote(): void {
    const u = this.unshown;
    if (!u) return;
    this.unshown = null;
    this.lastShown = performance.now();
    this.moveTouched(u.changes, false);
    const primary = this.primary();
    for (const slot of this.slots) slot.applyChanges(u.changes, "remote", !u.workspaceEdit && slot === primary);
  }

  // What waits to be shown as it will stand after `typed` (a view's own changes, on the text it
  // shows), for that view to take along with them: null when nothing waits, or when the views got
  // some too short a while ago (the hold's timer or a later key shows it).
  remoteAfter(typed: readonly ChangeSet[], slot: DocumentView): { changes: ChangeSet; addToHistory: boolean } | null {
    const u = this.unshown;
    if (!u || performance.now() - this.lastShown < REMOTE_TAKE_MS) return null;
    let changes = u.changes;
    for (const c of typed) changes = changes.map(c);
    return { changes, addToHistory: !u.workspaceEdit && slot === this.primary() };
  }

  // `slot` showed what waited along with its own changes: the other views get it now.
  remoteShownBy(slot: DocumentView): void {
    const u = this.unshown;
    if (!u) return;
    this.unshown = null;
    this.lastShown = performance.now();
    this.moveTouched(u.changes, false);
    const primary = this.primary();
    for (const s of this.slots) if (s !== slot) s.applyChanges(u.changes, "remote", !u.workspaceEdit && s === primary);
  }

  remote(patch: Patch): void {
    this.sync.remote(patch);
  }

  dirtyEvent(e: { dirty: boolean; conflict: boolean; version?: number }): void {
    const event = ++this.dirtyEvents;
    // A save's "clean" can come after keys typed since it was sent: it is not about them, and a save
    // pressed before the back end says dirty again must still save them.
    const typedPast = e.version !== undefined && (!this.sync.idle() || e.version < this.sync.serverVersion);
    if (!e.dirty && typedPast) {
      this.setMeta({ conflict: e.conflict });
      // An edit back to the saved text (an undo) is "clean" at its own version, which can come before
      // the edit's answer: it holds once the edits sent are answered, when none came after it.
      const version = e.version!;
      if (version >= this.sync.serverVersion)
        void this.sync.whenIdle().then(() => {
          if (event === this.dirtyEvents && this.sync.serverVersion === version && this.sync.idle())
            this.setMeta({ dirty: false });
        });
      return;
    }
    this.setMeta({ dirty: e.dirty, conflict: e.conflict });
  }

  languageEvent(e: { language: string; uiMode?: string }): void {
    this.backendLanguage = e.language;
    const language = mappedLanguage(this.host.prefs().fileTypes, this.path) ?? e.language;
    const uiMode = e.uiMode ?? null;
    const m = this.meta.get();
    if (m.language === language && m.uiMode === uiMode) return;
    const indent = indentOf(this.editorconfig, this.host.prefs(), language, this.detected());
    const reindent = indent.tabSize !== m.indent.tabSize || indent.insertSpaces !== m.indent.insertSpaces;
    this.setMeta({ language, uiMode, indent });
    this.languageVersion.update((v) => v + 1);
    if (reindent) for (const slot of this.slots) slot.reconfigure();
  }

  applyPrefs(): void {
    const prefs = this.host.prefs();
    const language = mappedLanguage(prefs.fileTypes, this.path) ?? this.backendLanguage;
    this.setMeta({ language, indent: indentOf(this.editorconfig, prefs, language, this.detected()) });
    for (const slot of this.slots) slot.reconfigure();
  }

  // The tidy-up before an explicit save: trailing whitespace and the final newline, one change kept
  // out of the undo history and not counted as typing.
  private tidy(): void {
    this.showRemote();
    const m = this.meta.get();
    if (this.virtual || m.readOnly) return;
    const prefs = this.host.prefs();
    const doc = this.text();
    // A file whose .editorconfig asks for trimming is trimmed whole, caret line included: the file
    // comes out the same whoever saves it.
    const byFile = prefs.editorconfig && typeof this.editorconfig?.trimTrailingWhitespace === "boolean";
    const scope = byFile ? "all" : prefs.trimScope;
    const lines = new Set<number>();
    if (scope === "modified")
      for (const r of this.touched) {
        const last = doc.lineAt(Math.min(r.to, doc.length)).number;
        for (let n = doc.lineAt(Math.min(r.from, doc.length)).number; n <= last; n++) lines.add(n - 1);
      }
    const caretLines = new Set<number>();
    const view = this.primary()?.editorView();
    if (prefs.keepTrailingOnCaretLine && !byFile && view)
      for (const r of view.state.selection.ranges) caretLines.add(doc.lineAt(Math.min(r.head, doc.length)).number - 1);
    const changes = tidyChanges(doc.toString(), {
      ...saveActions(this.editorconfig, prefs),
      trimmed: (line) => (scope === "all" || lines.has(line)) && !caretLines.has(line),
      blankLinesAtEnd: prefs.removeTrailingBlankLines,
    });
    if (changes.length === 0) return;
    const set = ChangeSet.of(changes, this.text().length);
    for (const slot of this.slots) slot.applyChanges(set, "tidy", false);
    this.sync.local(set);
  }

  async prepareExplicitSave(): Promise<void> {
    this.showRemote();
    await runSaveParticipants(this.ctx(), this.primary()?.editorView() ?? null);
    this.tidy();
  }

  // Saves unless there is nothing to: a virtual document, a clean one, an automatic save in conflict.
  // An automatic save into a thread being deleted is not tried: the back end refuses it anyway.
  async save(reason: SaveReason): Promise<boolean> {
    const m = this.meta.get();
    if (this.virtual || !m.dirty || (reason === "auto" && (m.conflict || m.closedForDeletion))) return false;
    if (reason === "explicit") await this.prepareExplicitSave();
    await this.ensureInStep();
    const counter = this.changeCounter;
    const saving = docSave(this.id, reason);
    this.saves.add(saving);
    try {
      await saving;
    } finally {
      this.saves.delete(saving);
    }
    if (this.changeCounter === counter) {
      this.setMeta({ dirty: false, conflict: false });
      this.touched = [];
    }
    publishEditorEvent({ kind: "docSaved", doc: this.id, path: this.path });
    return true;
  }

  // Saves sent to the back end and not yet answered.
  private readonly saves = new Set<Promise<unknown>>();

  isSaving(): boolean {
    return this.saves.size > 0;
  }

  // Settles once the back end holds every edit sent so far.
  whenSynced(): Promise<void> {
    return this.sync.whenIdle();
  }

  // Settles once every save sent so far has answered, well or not.
  whenSaved(): Promise<void> {
    return Promise.allSettled([...this.saves]).then(() => undefined);
  }

  // Waits for the back end's copy to match; refuses while it cannot be brought in step.
  async ensureInStep(): Promise<void> {
    await this.sync.whenIdle();
    if (this.sync.outOfStep) {
      await this.sync.recover();
      await this.sync.whenIdle();
    }
    if (this.sync.outOfStep) throw new OutOfStepError(text("editor.core.outOfStep", { path: this.path }));
  }

  async resolveConflict(choice: "reload" | "keep"): Promise<void> {
    await this.sync.whenIdle();
    const answer = await docResolveConflict(this.id, choice);
    this.setMeta({ dirty: answer.dirty, conflict: answer.conflict });
  }

  async setLineEnding(lineEnding: OpenAnswer["lineEnding"]): Promise<void> {
    await docSetLineEnding(this.id, lineEnding);
    this.setMeta({ lineEnding });
  }

  // A clean document is decoded anew; a dirty one keeps its text, written in the new encoding.
  async setEncoding(encoding: string): Promise<void> {
    await this.sync.whenIdle();
    const now = await docSetEncoding(this.id, encoding, !this.meta.get().dirty);
    this.setMeta({ encoding: typeof now === "string" ? now : encoding });
  }

  // The file's own read-only attribute, apart from its thread's deletion.
  private fileReadOnly: boolean;

  setReadOnly(readOnly: boolean): void {
    this.fileReadOnly = readOnly;
    this.showReadOnly();
  }

  // Its thread's deletion closed the folder (true) or ended with it open again (false).
  setClosedForDeletion(closed: boolean): void {
    if (this.meta.get().closedForDeletion === closed) return;
    this.setMeta({ closedForDeletion: closed });
    this.showReadOnly();
  }

  private showReadOnly(): void {
    const m = this.meta.get();
    const readOnly = this.fileReadOnly || m.closedForDeletion;
    const banner = readOnly ? (m.banner ?? "readOnly") : m.banner === "readOnly" ? null : m.banner;
    if (m.readOnly === readOnly && m.banner === banner) return;
    this.setMeta({ readOnly, banner });
    for (const slot of this.slots) slot.reconfigure();
  }

  toggleSoftWrap(wrapsNow: boolean): void {
    this.softWrap = wrapsNow ? "off" : "on";
    for (const slot of this.slots) slot.reconfigure();
  }

  name(): string {
    return baseName(this.path);
  }

  dispose(): void {
    this.closed = true;
    this.unshown = null;
    this.sync.dispose();
  }
}

// What a failed save tells the user: nothing for a conflict, else "Could not save" and why. A save
// refused as read-only says why in the back end's own words, which name the file (its attribute,
// or its thread being deleted): the kind's text alone would hide the deletion.
export function reportSaveFailure(path: string | null, error: unknown): void {
  const kind = errorKind(error);
  if (kind === "editorConflict") return;
  const own = kind === "editorReadOnly" && isAppError(error) && error.message !== "" ? error.message : null;
  const message = error instanceof OutOfStepError ? error.message : (own ?? errorText(error));
  notifyWindow({
    level: "error",
    title: text("editor.save.failed"),
    body: path === null || own !== null ? message : `${path}: ${message}`,
  });
}
