// The open documents of one thread and root: opening (two requests for one path share one open),
// releasing once no view shows a document, saving all, automatic and idle saving.
import { orAbsent } from "../floor/drops";
import { newestRead } from "../floor/newestRead";
import { logFailure } from "../floor/notifications";
import { docClose, docOpenLines } from "../ipc/documents";
import { editorSettingsGet } from "../settings/api";
import { Store } from "../state";
import { closedForDeletion } from "../threads/store";
import {
  docOpenVirtual,
  docSaveAll,
  docSyncFromDisk,
  onDocDirty,
  onDocLanguage,
  onDocPatched,
  onEditorSettingsChanged,
  type SaveReason,
} from "./api";
import { DocumentModel, reportSaveFailure } from "./document";
import { openedTextFold } from "./openedText";
import { DEFAULT_PREFS, resolvePrefs, type EditorPrefs } from "./prefs";
import { publishEditorEvent } from "./service";
import { isVirtualPath } from "./virtual";

// Every open document of the page by id, for the document events.
const byId = new Map<number, DocumentModel>();
let stopEvents: (() => void) | null = null;

function followDocumentEvents(): void {
  if (stopEvents) return;
  const failed = (e: unknown) => logFailure("could not listen for a document event", e);
  const stops = [
    onDocPatched((p) => byId.get(p.doc)?.remote(p), failed),
    onDocDirty((p) => byId.get(p.doc)?.dirtyEvent(p), failed),
    onDocLanguage((p) => byId.get(p.doc)?.languageEvent(p), failed),
  ];
  stopEvents = () => stops.forEach((s) => s());
}

// A thread's deletion closes its documents to edits and automatic saves in every window, and an
// ending that opens its folders again gives them back.
let stopDeletions: (() => void) | null = null;

function followDeletions(): void {
  stopDeletions ??= closedForDeletion.subscribe(() => {
    for (const m of managers.values()) m.applyDeletion();
  });
}

// The preferences of each thread, read on first use and again when the settings change.
const prefsByThread = new Map<string, Store<EditorPrefs>>();
let stopSettings: (() => void) | null = null;

// Each thread's newest read: an older answer would bring back the settings from before a change.
const prefsRead = newestRead<string>();

function readPrefs(threadId: string, store: Store<EditorPrefs>): void {
  const stands = prefsRead(threadId);
  editorSettingsGet(threadId).then(
    (answer) => {
      if (!stands()) return;
      store.set(resolvePrefs(answer));
      for (const m of managers.values()) if (m.threadId === threadId) m.applyPrefs();
    },
    (e) => logFailure("the editor settings could not be read", e),
  );
}

export function threadPrefs(threadId: string): Store<EditorPrefs> {
  let store = prefsByThread.get(threadId);
  if (!store) {
    store = new Store<EditorPrefs>(DEFAULT_PREFS);
    prefsByThread.set(threadId, store);
    readPrefs(threadId, store);
    stopSettings ??= onEditorSettingsChanged(() => {
      for (const [id, s] of prefsByThread) readPrefs(id, s);
    });
  }
  return store;
}

// Bumped whenever a document opens, for what shows documents' marks.
export const documentsOpened = new Store(0);

class DocumentManager {
  private byPath = new Map<string, DocumentModel>();
  private opening = new Map<string, Promise<DocumentModel>>();
  // Releases still deciding whether to close their document (true: it closed).
  private releasing = new Map<DocumentModel, Promise<boolean>>();
  // The back-end documents being closed, by path.
  private closing = new Map<string, Promise<void>>();
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private prefs: Store<EditorPrefs>;

  constructor(
    readonly threadId: string,
    readonly root: string,
  ) {
    this.prefs = threadPrefs(threadId);
    followDeletions();
  }

  // The thread is being deleted: its folders take no writes.
  closedForDeletion(): boolean {
    return closedForDeletion.get().has(this.threadId);
  }

  applyDeletion(): void {
    const closed = this.closedForDeletion();
    for (const m of this.models()) m.setClosedForDeletion(closed);
  }

  get(path: string): DocumentModel | null {
    return this.byPath.get(path) ?? null;
  }

  models(): DocumentModel[] {
    return [...new Set(this.byPath.values())];
  }

  acquire(path: string): Promise<DocumentModel> {
    const open = this.byPath.get(path);
    // Asked for again while a release may be deciding to close it (the release looks a microtask
    // later): the answer waits for that decision, and a closed document is opened anew.
    if (open)
      return Promise.resolve().then(() => {
        const pending = this.releasing.get(open);
        if (pending) return pending.then((closed) => (closed ? this.acquire(path) : open));
        return open.closed ? this.acquire(path) : open;
      });
    const inFlight = this.opening.get(path);
    if (inFlight) return inFlight;
    // The back end's document of a file that is closing is gone first, so that the opening gets a
    // document of its own rather than the one the close then ends.
    const closing = this.closing.get(path);
    if (closing) return closing.then(() => this.acquire(path));
    followDocumentEvents();
    // A URI is a document outside the thread's roots, opened read-only under it.
    const opening = (
      isVirtualPath(path)
        ? docOpenVirtual(this.threadId, path)
        : docOpenLines(this.threadId, this.root, path, openedTextFold)
    )
      .then((answer) => {
        // Two spellings of one file: one document, one back-end handle.
        const existing = byId.get(answer.id);
        if (existing && !existing.closed) {
          this.byPath.set(path, existing);
          return existing;
        }
        const model = new DocumentModel(answer, {
          threadId: this.threadId,
          root: this.root,
          prefs: () => this.prefs.get(),
          typed: () => this.typed(),
        });
        if (!model.virtual) model.setClosedForDeletion(this.closedForDeletion());
        byId.set(model.id, model);
        this.byPath.set(path, model);
        documentsOpened.update((n) => n + 1);
        publishEditorEvent({ kind: "docOpened", doc: model.id, path: model.path, language: model.getMeta().language });
        return model;
      })
      .finally(() => this.opening.delete(path));
    this.opening.set(path, opening);
    return opening;
  }

  // A view let go of the model: once nothing shows or keeps it and its edits are taken, it closes.
  release(model: DocumentModel): void {
    queueMicrotask(() => {
      if (model.slots.size > 0 || model.retained || model.closed || this.releasing.has(model)) return;
      // A save under way finishes before the back end's document closes; one that fails leaves the
      // document and its edits open, for the next opening of the file to show them.
      const saving = model.isSaving();
      const decided = Promise.all([model.sync.whenIdle(), model.whenSaved()])
        .then(() => {
          if (model.slots.size > 0 || model.retained || model.closed) return false;
          if (saving && model.getMeta().dirty) return false;
          model.dispose();
          const paths: string[] = [];
          for (const [p, m] of this.byPath)
            if (m === model) {
              this.byPath.delete(p);
              paths.push(p);
            }
          if (byId.get(model.id) === model) byId.delete(model.id);
          publishEditorEvent({ kind: "docClosed", doc: model.id, path: model.path });
          const closed: Promise<void> = docClose(model.id).catch((e) =>
            logFailure(`${model.path} could not be closed`, e),
          );
          for (const p of paths) {
            const done = closed.then(() => {
              if (this.closing.get(p) === done) this.closing.delete(p);
            });
            this.closing.set(p, done);
          }
          return true;
        })
        .catch(orAbsent(false))
        .finally(() => this.releasing.delete(model));
      this.releasing.set(model, decided);
    });
  }

  retainOpen(paths: readonly string[]): void {
    const keep = new Set(paths);
    for (const [p, m] of this.byPath) m.retained = keep.has(p);
  }

  dirtyModels(): DocumentModel[] {
    return this.models().filter((m) => m.getMeta().dirty && !m.virtual);
  }

  async saveAll(reason: SaveReason): Promise<number[]> {
    // The back end saves every document of the thread: none is tried while the thread is deleted.
    if (reason === "auto" && this.closedForDeletion()) return [];
    const models = this.dirtyModels().filter((m) => reason === "explicit" || !m.getMeta().conflict);
    if (models.length === 0) return [];
    if (reason === "explicit") for (const m of models) await m.prepareExplicitSave();
    await Promise.all(this.models().map((m) => m.ensureInStep()));
    const counters = new Map(models.map((m) => [m.id, m.changeCounter]));
    const { saved } = await docSaveAll(this.threadId, reason);
    for (const id of saved) {
      const m = byId.get(id);
      if (m && counters.get(id) === m.changeCounter) m.setMeta({ dirty: false, conflict: false });
    }
    return saved;
  }

  autoSaveOnBlur(): void {
    if (!this.prefs.get().autoSave) return;
    const dirty = this.dirtyModels();
    if (dirty.length === 0 || dirty.every((m) => m.getMeta().conflict)) return;
    this.saveAll("auto").catch((e) => reportSaveFailure(null, e));
  }

  autoSaveDocument(path: string): void {
    const model = this.byPath.get(path);
    if (!model || !this.prefs.get().autoSave) return;
    model.save("auto").catch((e) => reportSaveFailure(model.path, e));
  }

  // Every keystroke re-arms the idle save, when it is on.
  typed(): void {
    const prefs = this.prefs.get();
    if (!prefs.saveOnIdle) return;
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      this.saveAll("auto").catch((e) => reportSaveFailure(null, e));
    }, prefs.idleSeconds * 1000);
  }

  applyPrefs(): void {
    for (const m of this.models()) m.applyPrefs();
  }

  syncFromDisk(): void {
    if (!this.prefs.get().syncOnFocus) return;
    docSyncFromDisk(this.threadId).catch((e) => logFailure("the documents could not be read from disk", e));
  }
}

const managers = new Map<string, DocumentManager>();

export function documentManager(threadId: string, root: string): DocumentManager {
  const key = `${threadId}\u0000${root}`;
  let m = managers.get(key);
  if (!m) {
    m = new DocumentManager(threadId, root);
    managers.set(key, m);
  }
  return m;
}

export function managersOf(threadId: string): DocumentManager[] {
  return [...managers.values()].filter((m) => m.threadId === threadId);
}

export function modelById(id: number): DocumentModel | null {
  return byId.get(id) ?? null;
}
