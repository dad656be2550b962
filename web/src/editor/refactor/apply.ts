// Applying workspace edits: one edit of the file in front goes straight into its editor; anything
// else is prepared by the back end, previewed, applied whole and kept on the thread's refactoring
// history, whose entries each editor of a changed file reaches with its own Undo and Redo.
import { undoDepth } from "@codemirror/commands";
import { StateField } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { errorData, errorKind, errorText } from "../../ipc";
import { text } from "../../i18n";
import * as api from "./api";
import { ask } from "./ask";
import { Store } from "../../state";
import { fileOf } from "../lsp/context";
import type { Range } from "../lsp/api";
import { activeEditor, type EditorContext } from "../service";
import { RefactoringHistory, withoutEmptyFiles, type WorkspaceEdit } from "./edits";
import { offsetAt } from "../lsp/diagnostics";

export type Outcome =
  | { kind: "applied"; id?: number; files: string[] }
  | { kind: "empty" }
  | { kind: "cancelled" }
  | { kind: "refused"; reason: string }
  | { kind: "failed"; error: string };

export interface PreparedFile {
  path: string;
  open: boolean;
  changes: { range: Range; newText: string; oldText: string }[];
}
export interface Prepared {
  id: number;
  files: PreparedFile[];
}

export const prepareWorkspaceEdit = (threadId: string, edit: WorkspaceEdit) =>
  api.prepareWorkspaceEdit<Prepared>({ threadId, edit });
// `name` is what the edit is called where it is told later (a notice of an edit a kill cut off).
export const applyPrepared = (threadId: string, edit: WorkspaceEdit, prepared: number, name: string) =>
  api.applyWorkspaceEdit<{ id: number; files: string[] }>({ threadId, edit, prepared, name });
const historyMove = (direction: "undo" | "redo", threadId: string, id: number) =>
  (direction === "undo" ? api.undoWorkspaceEdit : api.redoWorkspaceEdit)<{ id: number; files: string[] }>({
    threadId,
    id,
  });

// ---- the dialogs' state ----

interface PreviewRequest {
  title: string;
  prepared: Prepared;
  answer(apply: boolean): void;
}
export const previewRequest = new Store<PreviewRequest | null>(null);
export const problem = new Store<{ title: string; message: string } | null>(null);

export function showProblem(title: string, message: string): void {
  problem.set({ title, message });
}

const askPreview = (title: string, prepared: Prepared) => ask(previewRequest, { title, prepared }, false);

function failureText(e: unknown): string {
  const paths = errorData(e).paths;
  if (errorKind(e) === "editorEditOutsideRoots" && Array.isArray(paths) && paths.length > 1) return paths.join(", ");
  return errorText(e);
}

// ---- the editors that show files, and the edits each one's Undo reaches ----
// An editor's view is made again each time its tab comes back to front, while its state is kept: the
// records hang on a key that lives in the state, so a hidden tab keeps them and an edit applied while
// it was hidden reaches it too. A dropped editor lets its key go.

interface Recorded {
  threadId: string;
  id: number;
  depth: number;
}
interface Shown {
  ctx: EditorContext;
  applied: Recorded[];
  undone: Recorded[];
  // The undo depth when the view was last seen: workspace edits never enter it.
  depth: number;
}
export const editorKey = StateField.define<object>({ create: () => ({}), update: (key) => key });
const shownOf = new WeakMap<object, Shown>();
const keys = new Set<WeakRef<object>>();

function shownEditors(): Shown[] {
  const out: Shown[] = [];
  for (const ref of keys) {
    const key = ref.deref();
    const shown = key && shownOf.get(key);
    if (shown) out.push(shown);
    else keys.delete(ref);
  }
  return out;
}

function shownIn(view: EditorView): Shown | undefined {
  const key = view.state.field(editorKey, false);
  return key ? shownOf.get(key) : undefined;
}

// Follows an editor's view while it is shown: its undo depth, and typing, which leaves the undone
// edits behind.
export function trackView(view: EditorView, ctx: EditorContext): { seen(typed: boolean): void; destroy(): void } {
  const key = view.state.field(editorKey, false);
  if (!key) return { seen: () => {}, destroy: () => {} };
  let shown = shownOf.get(key);
  if (!shown) {
    shown = { ctx, applied: [], undone: [], depth: 0 };
    shownOf.set(key, shown);
    keys.add(new WeakRef(key));
  }
  shown.ctx = ctx;
  shown.depth = undoDepth(view.state);
  const seen = shown;
  return {
    seen: (typed) => {
      seen.depth = undoDepth(view.state);
      if (typed) seen.undone = [];
    },
    destroy: () => {
      seen.depth = undoDepth(view.state);
    },
  };
}

const histories = new Map<string, RefactoringHistory>();
export function historyOf(threadId: string): RefactoringHistory {
  let h = histories.get(threadId);
  if (!h) histories.set(threadId, (h = new RefactoringHistory()));
  return h;
}

function recordInViews(threadId: string, id: number, files: string[]): void {
  const changed = new Set(files);
  for (const shown of shownEditors())
    if (shown.ctx.threadId === threadId && changed.has(fileOf(shown.ctx).absolute))
      shown.applied.push({ threadId, id, depth: shown.depth });
}

// ---- applying ----

export interface ApplyOptions {
  // Always show the preview.
  preview?: boolean;
  // The editor an edit of its file alone goes straight into (else the one in front).
  view?: EditorView;
  // Refuse what would need a preview instead of asking.
  noPreview?: boolean;
  // The edit's own name ("Rename getLimit") when the title does not say it.
  name?: string;
}

export async function applyWorkspaceEdit(
  threadId: string,
  title: string,
  edit: WorkspaceEdit,
  options: ApplyOptions = {},
): Promise<Outcome> {
  const files = withoutEmptyFiles(edit);
  if (files.files.length === 0) return { kind: "empty" };
  const active = activeEditor.get();
  const target = options.view ?? active?.view;
  const ctx = options.view ? shownIn(options.view)?.ctx : active?.ctx;
  if (
    !options.preview &&
    files.files.length === 1 &&
    target &&
    ctx &&
    ctx.threadId === threadId &&
    fileOf(ctx).absolute === files.files[0].path
  ) {
    const view = target;
    const changes = files.files[0].edits.map((e) => ({
      from: offsetAt(view.state.doc, e.range.start),
      to: offsetAt(view.state.doc, e.range.end),
      insert: e.newText,
    }));
    view.dispatch({ changes, userEvent: "refactor" });
    return { kind: "applied", files: [files.files[0].path] };
  }
  if (options.noPreview) return { kind: "refused", reason: "needsPreview" };
  try {
    const prepared = await prepareWorkspaceEdit(threadId, files);
    if (!(await askPreview(title, prepared))) return { kind: "cancelled" };
    const applied = await applyPrepared(threadId, files, prepared.id, options.name ?? title);
    if (applied.files.length === 0) {
      showProblem(text("editor.edit.problemTitle"), text("editor.edit.nothingApplied"));
      return { kind: "empty" };
    }
    historyOf(threadId).push({ id: applied.id, files: applied.files, label: title });
    recordInViews(threadId, applied.id, applied.files);
    return { kind: "applied", id: applied.id, files: applied.files };
  } catch (e) {
    const error = failureText(e);
    showProblem(text("editor.edit.problemTitle"), error);
    return { kind: "failed", error };
  }
}

// ---- undo and redo ----

async function moveInHistory(threadId: string, id: number, direction: "undo" | "redo"): Promise<boolean> {
  const history = historyOf(threadId);
  const titleKey = direction === "undo" ? "editor.edit.undoProblemTitle" : "editor.edit.redoProblemTitle";
  if (history.busy) {
    showProblem(text(titleKey), text("editor.edit.busy"));
    return false;
  }
  // An edit the thread's history does not hold on that side (dropped as the 51st came, or moved
  // already) is not asked of the back end.
  if (!(direction === "undo" ? history.applied : history.undone).some((e) => e.id === id)) {
    showProblem(text(titleKey), text(direction === "undo" ? "editor.edit.cannotUndo" : "editor.edit.notUndone"));
    // The views forget it, so their next Undo or Redo is their own.
    for (const shown of shownEditors()) {
      const stack = direction === "undo" ? shown.applied : shown.undone;
      const i = stack.findIndex((r) => r.threadId === threadId && r.id === id);
      if (i >= 0) stack.splice(i, 1);
    }
    return false;
  }
  history.busy = true;
  try {
    const answer = await historyMove(direction, threadId, id);
    history.move(id, direction);
    for (const shown of shownEditors()) {
      const [from, to] = direction === "undo" ? [shown.applied, shown.undone] : [shown.undone, shown.applied];
      const i = from.findIndex((r) => r.threadId === threadId && r.id === id);
      if (i >= 0) to.push(...from.splice(i, 1));
    }
    if (answer.files.length === 0) showProblem(text(titleKey), text("editor.edit.nothingChanged"));
    return true;
  } catch (e) {
    showProblem(text(titleKey), errorText(e));
    return false;
  } finally {
    history.busy = false;
  }
}

// The view's Undo or Redo, when a workspace edit sits at its current undo depth; false lets the
// local history run.
export function viewHistoryStep(view: EditorView, direction: "undo" | "redo"): boolean {
  const shown = shownIn(view);
  if (!shown) return false;
  shown.depth = undoDepth(view.state);
  const stack = direction === "undo" ? shown.applied : shown.undone;
  const top = stack[stack.length - 1];
  if (!top || top.depth !== undoDepth(view.state)) return false;
  void moveInHistory(top.threadId, top.id, direction);
  return true;
}

// "Undo Refactoring" and "Redo Refactoring": the thread's history itself.
export function threadHistoryStep(threadId: string, direction: "undo" | "redo"): void {
  const history = historyOf(threadId);
  const stack = direction === "undo" ? history.applied : history.undone;
  const top = stack[stack.length - 1];
  if (!top) return;
  void moveInHistory(threadId, top.id, direction);
}
