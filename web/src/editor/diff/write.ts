// Writing a file's whole text through its editor document (open or opened for the write), so that
// open views follow, the local history keeps the save and unsaved edits are never written past.
import { ChangeSet } from "@codemirror/state";
import type { DocumentModel, DocumentView } from "../document";
import { documentManager } from "../manager";

// Stands for the write when no view shows the document.
const WRITER: DocumentView = {
  applyChanges: () => undefined,
  reconfigure: () => undefined,
  hasFocus: () => false,
  editorView: () => null,
};

export function replaceDocumentText(model: DocumentModel, next: string): void {
  const now = model.text();
  if (now.toString() === next) return;
  const view = model.primary()?.editorView();
  if (view) {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: next }, userEvent: "input.replace" });
    return;
  }
  model.localEdit(ChangeSet.of({ from: 0, to: now.length, insert: next }, now.length), WRITER);
}

export async function writeThroughDocument(threadId: string, root: string, path: string, next: string): Promise<void> {
  const manager = documentManager(threadId, root);
  const model = await manager.acquire(path);
  try {
    replaceDocumentText(model, next);
    await model.save("explicit");
  } finally {
    manager.release(model);
  }
}
