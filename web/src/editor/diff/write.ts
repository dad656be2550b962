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

// One change of the document's text, as a person's edit in its view when one shows it.
export function changeDocument(model: DocumentModel, change: { from: number; to: number; insert: string }): void {
  // The change is made against the model's text; the views are brought to it first.
  model.showRemote();
  const view = model.primary()?.editorView();
  if (view) {
    view.dispatch({ changes: change, userEvent: "input.replace" });
    return;
  }
  const now = model.text();
  model.localEdit(ChangeSet.of(change, now.length), WRITER);
}

function replaceDocumentText(model: DocumentModel, next: string): void {
  const now = model.text();
  if (now.toString() !== next) changeDocument(model, { from: 0, to: now.length, insert: next });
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
