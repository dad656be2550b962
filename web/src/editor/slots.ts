// The editor views of the open tabs, kept while a tab is not shown (its state, undo history and
// scroll stay), disposed when the tab closes; and what the status bar shows of the focused one.
import { Store } from "../state";
import { editorContextKeys } from "../vcs/actions/context";
import { areas, caretMoved, keepEditedTab, lastEdit } from "./area";
import type { DocumentModel } from "./document";
import { groups, tabKey } from "./layout";
import { documentManager } from "./manager";
import { activeEditor } from "./service";
import { caretFollower } from "./caretFollow";
import { EditorSlot } from "./slot";

interface Entry {
  threadId: string;
  root: string;
  slot: EditorSlot;
}

const slots = new Map<string, Entry>();

export const caret = new Store<{ line: number; col: number } | null>(null);

// Per (thread, group, tab) the last caret, so a tab opened again starts there.
export const cursorMemory = new Map<string, { line: number; col: number }>();

// A patch above the caret leaves its line and column as they were: the status bar is not drawn again.
function showCaret(c: { line: number; col: number }): void {
  const now = caret.get();
  if (now?.line !== c.line || now.col !== c.col) caret.set({ line: c.line, col: c.col });
}

const slotKey = (threadId: string, groupId: string, key: string) => `${threadId}\u0000${groupId}\u0000${key}`;

export function slotOf(threadId: string, groupId: string, key: string): EditorSlot | null {
  return slots.get(slotKey(threadId, groupId, key))?.slot ?? null;
}

export function slotFor(
  threadId: string,
  groupId: string,
  key: string,
  tab: { root: string; path: string },
  model: DocumentModel,
): EditorSlot {
  const { root, path } = tab;
  const id = slotKey(threadId, groupId, key);
  const existing = slots.get(id);
  if (existing && existing.slot.model === model && !model.closed) return existing.slot;
  if (existing) existing.slot.dispose();
  // A split starts where the slot it copies stands.
  const from = [...slots.values()].find((e) => e.slot.model === model)?.slot;
  const follow = caretFollower((at: { line: number; col: number }) => {
    if (activeEditor.get()?.view === slot.editorView()) showCaret(at);
    caretMoved(threadId, root, path, at.line, at.col);
  });
  const slot = new EditorSlot(
    model,
    key,
    {
      onSelection: (c) => {
        cursorMemory.set(id, { line: c.line, col: c.col });
        follow(c);
      },
      onUserEdit: (c) => {
        lastEdit.set(threadId, { root, path, ...c, time: Date.now() });
        // An edited preview tab stays: the next preview must not replace a file being changed.
        keepEditedTab(threadId, groupId, key);
      },
      onFocus: () => showCaret(slot.caret()),
    },
    from,
  );
  slots.set(id, { threadId, root, slot });
  return slot;
}

// Slots whose tab went away are disposed and their documents released.
function sweep(): void {
  const all = areas.get();
  for (const [id, e] of slots) {
    const area = all[e.threadId];
    const [, groupId, key] = id.split("\u0000");
    const alive = area && groups(area.layout).some((g) => g.id === groupId && g.tabs.some((t) => tabKey(t) === key));
    if (alive) continue;
    slots.delete(id);
    e.slot.dispose();
    documentManager(e.threadId, e.root).release(e.slot.model);
  }
}

export function startSlots(): () => void {
  const stopSweep = areas.subscribe(sweep);
  const publish = () => {
    const a = activeEditor.get();
    if (!a) {
      editorContextKeys.set({ hasEditor: false, editorReadOnly: false, file: null });
      caret.set(null);
      return;
    }
    editorContextKeys.set({ hasEditor: true, editorReadOnly: a.ctx.readOnly, file: a.ctx.path });
  };
  const stopActive = activeEditor.subscribe(publish);
  return () => {
    stopSweep();
    stopActive();
  };
}
