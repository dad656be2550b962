// Reading the two sides of a diff: revisions and the index through `vcs_file_at`, the working file
// through `fs_read_range` in chunks of 1 MiB, decoded as UTF-8 with "\n" line ends (or, in a window
// without threads, from the index and git's patch).
import { errorKind } from "../../ipc";
import { fsReadRange } from "../../ipc/files";
import { vcsFileAt } from "../api";
import { threadsState } from "../../threads/store";
import { vcsState } from "../state";
import { logFailure } from "../../floor/notifications";
import { gitDiffFile, vcsDiffText } from "./api";
import { normalizeLineEndings } from "./hunks";
import { applyUnifiedPatch, reversedPatch } from "./patch";

const CHUNK = 1048576;

export async function fileAt(path: string, rev: string): Promise<string | null> {
  return vcsFileAt(path, rev);
}

// The repository a path lies in: the given one, else the deepest root of the state holding it.
export function rootOf(path: string, given: string | null): string | null {
  if (given) return given;
  const roots = vcsState.get().roots.filter((r) => path === r || path.startsWith(`${r.replace(/\/+$/, "")}/`));
  return roots.sort((a, b) => b.length - a.length)[0] ?? null;
}

export function relativeTo(root: string, path: string): string {
  const base = root.replace(/\/+$/, "");
  return path.startsWith(`${base}/`) ? path.slice(base.length + 1) : path;
}

function decodeBase64(data: string): Uint8Array {
  const bin = atob(data);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// The thread whose roots the window reads files through: the active one, else the first.
function readingThread(): string | null {
  const t = threadsState.get();
  return t.active ?? t.list[0]?.id ?? null;
}

export class UnreadableWorkingText extends Error {}

// The text an editor holds for a file with unsaved edits (an absolute path in the thread), handed
// in by the editor, which builds on this area; null when no editor holds unsaved text for it.
type UnsavedTexts = (threadId: string, path: string) => string | null;
let unsavedTexts: UnsavedTexts = () => null;

export function setUnsavedTexts(read: UnsavedTexts): void {
  unsavedTexts = read;
}

export function unsavedText(path: string): string | null {
  const threadId = readingThread();
  return threadId ? unsavedTexts(threadId, path) : null;
}

// Without a thread the file cannot be read directly: the index with git's unstaged patch applied.
async function workingTextFromIndex(path: string): Promise<string> {
  const [index, patch] = await Promise.all([vcsFileAt(path, ":0"), vcsDiffText(path, false)]);
  const text = applyUnifiedPatch(normalizeLineEndings(index ?? ""), normalizeLineEndings(patch));
  if (text === null) throw new UnreadableWorkingText();
  return text;
}

// The index text: the working text read from the thread with git's unstaged hunks taken back, so
// that both sides come from one reading of the file. A patch that does not fit (the file changed
// between the two reads, a patch cut at its size limit, a binary file), a file read without a
// thread, or a deleted one is read from the index itself.
export async function indexText(path: string, root: string, working: string | null): Promise<string | null> {
  if (working !== null && readingThread()) {
    try {
      const { diff } = await gitDiffFile(root, relativeTo(root, path), false);
      const back = applyUnifiedPatch(working, normalizeLineEndings(reversedPatch(diff)));
      if (back !== null && diff.trim() !== "") return back;
    } catch (e) {
      logFailure("the unstaged patch could not be read", e);
    }
  }
  return fileAt(path, ":0");
}

export async function workingText(path: string, root: string): Promise<string> {
  const threadId = readingThread();
  if (!threadId) return workingTextFromIndex(path);
  try {
    return await threadFileText(threadId, root, path);
  } catch (e) {
    // A repository that is not among the thread's folders is read as a window without threads does.
    const kind = errorKind(e);
    if (kind === "editorRootForeign" || kind === "editorOutsideRoots") return workingTextFromIndex(path);
    throw e;
  }
}

async function threadFileText(threadId: string, root: string, path: string): Promise<string> {
  const rel = relativeTo(root, path);
  const parts: Uint8Array[] = [];
  let offset = 0;
  for (;;) {
    const got = await fsReadRange(threadId, root, rel, offset, CHUNK);
    const bytes = decodeBase64(got.data);
    parts.push(bytes);
    offset += bytes.length;
    if (bytes.length === 0 || offset >= got.total) break;
  }
  const all = new Uint8Array(offset);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return normalizeLineEndings(new TextDecoder("utf-8").decode(all));
}
