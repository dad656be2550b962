// Workspace edits as the page holds them, the language server's edits turned into them, the rows of
// the Actions menu, and a thread's refactoring history.
import { text } from "../../i18n";
import type { Range } from "../lsp/api";

export interface TextEdit {
  range: Range;
  newText: string;
}
interface FileEdits {
  path: string;
  edits: TextEdit[];
}
export interface WorkspaceEdit {
  files: FileEdits[];
}

// A `file` URI's path; null for other schemes, other hosts, and paths that climb with `..`.
export function fileUriToPath(uri: string): string | null {
  const m = /^file:\/\/([^/]*)(\/.*)?$/i.exec(uri);
  if (!m) return null;
  // Only this machine's files: a host other than localhost would name a share this system cannot reach.
  const host = m[1].toLowerCase();
  if (host !== "" && host !== "localhost") return null;
  let path: string;
  try {
    path = decodeURIComponent(m[2] ?? "/");
  } catch {
    return null;
  }
  if (/^\/[A-Za-z]:/.test(path)) path = path.slice(1);
  if (path.split(/[\\/]/).includes("..")) return null;
  return path;
}

interface LspTextEdit {
  range: Range;
  newText: string;
}
export interface LspWorkspaceEdit {
  changes?: Record<string, LspTextEdit[]>;
  documentChanges?: (
    | { textDocument: { uri: string }; edits: LspTextEdit[] }
    | { kind: string; uri?: string; oldUri?: string; options?: { ignoreIfExists?: boolean } }
  )[];
}

// The edit per file, and what it asks that is not a text edit of a file (as kind and URI).
// `ifMissing`: the files it creates only when they are not there (servers that follow VS Code's
// refactorings ask that for every file they edit); each is unsupported only if it is missing.
export function fromLspEdit(edit: LspWorkspaceEdit): {
  edit: WorkspaceEdit;
  unsupported: string[];
  ifMissing: { path: string; what: string }[];
} {
  const files = new Map<string, TextEdit[]>();
  const unsupported: string[] = [];
  const ifMissing: { path: string; what: string }[] = [];
  const add = (uri: string, edits: LspTextEdit[]) => {
    const path = fileUriToPath(uri);
    if (path === null) {
      unsupported.push(uri);
      return;
    }
    const list = files.get(path) ?? [];
    for (const e of edits) list.push({ range: e.range, newText: e.newText });
    files.set(path, list);
  };
  for (const change of edit.documentChanges ?? []) {
    if ("textDocument" in change) add(change.textDocument.uri, change.edits ?? []);
    else {
      const what = `${change.kind} ${change.uri ?? change.oldUri ?? ""}`.trim();
      const path = change.kind === "create" && change.options?.ignoreIfExists ? fileUriToPath(change.uri ?? "") : null;
      if (path !== null) ifMissing.push({ path, what });
      else unsupported.push(what);
    }
  }
  for (const [uri, edits] of Object.entries(edit.changes ?? {})) add(uri, edits);
  return { edit: { files: [...files].map(([path, edits]) => ({ path, edits })) }, unsupported, ifMissing };
}

export const withoutEmptyFiles = (edit: WorkspaceEdit): WorkspaceEdit => ({
  files: edit.files.filter((f) => f.edits.length > 0),
});

const changeCount = (edit: WorkspaceEdit) => edit.files.reduce((n, f) => n + f.edits.length, 0);

// ---- the rows of the Actions menu ----

type ActionKind = "quickFix" | "autoImport" | "intention" | "generate" | "refactor" | "source";

export interface ServerAction {
  title: string;
  kind?: string;
  isPreferred?: boolean;
  disabled?: { reason: string };
  edit?: LspWorkspaceEdit;
  command?: unknown;
  data?: unknown;
  diagnostics?: unknown[];
  server?: number;
}

export interface ActionRow {
  id: string;
  label: string;
  kind: ActionKind;
  source: "editor" | "server";
  lspKind?: string;
  preferred: boolean;
  disabled?: string;
  preview?: string;
  action?: ServerAction;
}

const ORDER: ActionKind[] = ["quickFix", "autoImport", "intention", "generate", "refactor", "source"];
const GENERATED = /\b(constructor|getter|setter|accessor|method|override|equals|hash|to ?string)/i;

export function classifyAction(a: ServerAction): ActionKind {
  const kind = a.kind ?? "";
  const title = a.title.toLowerCase();
  const quickFix = kind.startsWith("quickfix");
  if (quickFix && title.includes("import") && !/^(remove|delete|organi[sz]e|sort|convert|use)\b/.test(title))
    return "autoImport";
  if (kind.startsWith("source.generate")) return "generate";
  if (!quickFix && (/\bgenerate\b/.test(title) || (/\bcreate\b/.test(title) && GENERATED.test(title))))
    return "generate";
  if (quickFix) return "quickFix";
  if (kind.startsWith("refactor")) return "refactor";
  if (kind.startsWith("source")) return "source";
  return "intention";
}

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

// "{file} ×{count}" or "{files} files ×{count}" for an action whose edit is known.
function previewOf(a: ServerAction): string | undefined {
  if (!a.edit) return undefined;
  const { edit } = fromLspEdit(a.edit);
  const files = withoutEmptyFiles(edit).files;
  if (files.length === 0) return undefined;
  const count = changeCount({ files });
  return files.length === 1
    ? text("editor.intentions.previewFile", { file: fileName(files[0].path), count })
    : text("editor.intentions.previewFiles", { files: files.length, count });
}

// Disabled actions are kept only when listing; rows are unique on kind and label, the preferred first.
export function actionRows(actions: ServerAction[], listing: boolean): ActionRow[] {
  const rows: ActionRow[] = [];
  const seen = new Set<string>();
  actions.forEach((a, i) => {
    if (a.disabled && !listing) return;
    const kind = classifyAction(a);
    const key = `${kind}\u0000${a.title}`;
    if (seen.has(key)) return;
    seen.add(key);
    rows.push({
      id: `server.${i}`,
      label: a.title,
      kind,
      source: "server",
      lspKind: a.kind,
      preferred: a.isPreferred === true,
      disabled: a.disabled?.reason,
      preview: listing && !a.disabled ? previewOf(a) : undefined,
      action: a,
    });
  });
  return rows.sort(
    (x, y) => Number(y.preferred) - Number(x.preferred) || ORDER.indexOf(x.kind) - ORDER.indexOf(y.kind),
  );
}

// ---- the refactoring history ----

/** @testOnly */
export const HISTORY_LIMIT = 50;

interface AppliedEdit {
  id: number;
  files: string[];
  label: string;
}

// Applied and undone edits of one thread; a new edit clears what was undone.
export class RefactoringHistory {
  applied: AppliedEdit[] = [];
  undone: AppliedEdit[] = [];
  busy = false;

  push(entry: AppliedEdit): void {
    this.applied.push(entry);
    if (this.applied.length > HISTORY_LIMIT) this.applied.shift();
    this.undone = [];
  }

  // Moves `id` from one stack to the other; false when it is not on top of the one it leaves.
  move(id: number, direction: "undo" | "redo"): boolean {
    const [from, to] = direction === "undo" ? [this.applied, this.undone] : [this.undone, this.applied];
    const top = from[from.length - 1];
    if (!top || top.id !== id) return false;
    from.pop();
    to.push(top);
    return true;
  }
}
