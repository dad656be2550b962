// The main window's thread dialogs and the rail's inline editing, as stores the views open and close.
import { Store } from "../state";

type ThreadDialog =
  | null
  | { kind: "newThread" }
  | { kind: "manage" }
  | { kind: "delete"; id: string }
  | { kind: "restart"; id: string }
  | { kind: "stop"; id: string }
  | { kind: "statement"; id: string }
  | { kind: "sendPrompt"; id: string }
  | { kind: "pendingTasks"; id: string }
  | { kind: "pendingDevelopment"; id: string }
  | { kind: "pendingGovernance"; id: string }
  | { kind: "originTask"; id: string; taskId: number };

export const threadDialog = new Store<ThreadDialog>(null);

export function openThreadDialog(d: ThreadDialog): void {
  threadDialog.set(d);
}

// A rail row turned into a text field: renaming it, or naming its copy.
type RailEdit = null | { kind: "rename" | "duplicate"; id: string; value: string };

export const railEdit = new Store<RailEdit>(null);

// Thread ids created in this window that the project list does not name yet.
export const createdHere = new Store<ReadonlySet<string>>(new Set());

// File › Orphan Worktrees (the dialog's script comes with its first opening).
export const orphansDialogOpen = new Store<boolean>(false);
