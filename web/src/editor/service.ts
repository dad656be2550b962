// What the editor shares with what builds on it: the editor event bus, the registered editor
// contributions (extensions every view gets), save participants, library roots, the active editor
// and the handles of the mounted views (overlays and banners are the floor's, floor/editorOverlays.ts).
import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { part } from "./benchOff";

export interface EditorContext {
  doc: number;
  path: string;
  root: string;
  threadId: string;
  language: string;
  uiMode: string | null;
  readOnly: boolean;
  large: boolean;
  virtual: boolean;
  isDirty(): boolean;
}

type EditorEvent =
  | { kind: "docOpened"; doc: number; path: string; language: string }
  | { kind: "docClosed"; doc: number; path: string }
  | { kind: "docSaved"; doc: number; path: string };

const busListeners = new Set<(e: EditorEvent) => void>();

export function onEditorEvent(listener: (e: EditorEvent) => void): () => void {
  busListeners.add(listener);
  return () => busListeners.delete(listener);
}

export function publishEditorEvent(event: EditorEvent): void {
  for (const l of [...busListeners]) {
    try {
      l(event);
    } catch (e) {
      logFailure("editor event listener failed", e);
    }
  }
}

interface EditorContribution {
  id: string;
  order?: number;
  extensions(ctx: EditorContext): Extension;
}

const contributions = new Map<string, EditorContribution>();
export const contributionsVersion = new Store(0);

export function registerEditorContribution(c: EditorContribution): () => void {
  contributions.set(c.id, c);
  contributionsVersion.update((v) => v + 1);
  return () => {
    if (contributions.get(c.id) !== c) return;
    contributions.delete(c.id);
    contributionsVersion.update((v) => v + 1);
  };
}

export function contributedExtensions(ctx: EditorContext): Extension[] {
  return [...contributions.values()]
    .sort((a, b) => (a.order ?? 100) - (b.order ?? 100))
    .flatMap((c) => {
      try {
        return [part(c.id, c.extensions(ctx))];
      } catch (e) {
        logFailure(`editor contribution ${c.id} failed`, e);
        return [];
      }
    });
}

interface SaveParticipant {
  id: string;
  order: number;
  beforeSave(ctx: EditorContext, view: EditorView | null, reason: "explicit"): Promise<void> | void;
}

const participants = new Map<string, SaveParticipant>();

export function registerSaveParticipant(p: SaveParticipant): () => void {
  participants.set(p.id, p);
  return () => {
    if (participants.get(p.id) === p) participants.delete(p.id);
  };
}

export async function runSaveParticipants(ctx: EditorContext, view: EditorView | null): Promise<void> {
  for (const p of [...participants.values()].sort((a, b) => a.order - b.order)) {
    try {
      await p.beforeSave(ctx, view, "explicit");
    } catch (e) {
      logFailure(`save participant ${p.id} failed`, e);
    }
  }
}

const libraryRoots = new Set<string>();

export function underLibraryRoot(path: string): boolean {
  for (const root of libraryRoots) if (path === root || path.startsWith(`${root}/`)) return true;
  return false;
}

// The focused editor of the window: what Save, Go to Line and the status bar act on.
interface ActiveEditor {
  view: EditorView;
  ctx: EditorContext;
}

export const activeEditor = new Store<ActiveEditor | null>(null);

// Every mounted editor view of the window (a split shows one document in two), for what acts on all
// of them: a view registers its handle while mounted.
const editorHandles = new Store<ReadonlySet<ActiveEditor>>(new Set());

export function registerEditorHandle(handle: ActiveEditor): () => void {
  editorHandles.update((s) => new Set([...s, handle]));
  return () =>
    editorHandles.update((s) => {
      if (!s.has(handle)) return s;
      const next = new Set(s);
      next.delete(handle);
      return next;
    });
}
