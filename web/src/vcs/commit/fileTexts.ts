// The two sides of a changed file: its text at a revision and its current text in the working
// tree, and the hunks between them as the back end counts them.
import { text } from "../../i18n";
import { fsReadRange } from "../../ipc/files";
import { threadsState } from "../../threads/store";
import { vcsDiffHunks, vcsFileAt } from "../api";
import type { ThreadRecord } from "../../threads/api";
import type { LineHunk } from "./hunkKeys";

const READ_CHUNK = 1048576;
// A file larger than this is not read into the page.
const READ_LIMIT = 64 * READ_CHUNK;

function inside(folder: string, path: string): boolean {
  if (!folder) return false;
  const base = folder.endsWith("/") ? folder : `${folder}/`;
  return path === folder || path.startsWith(base);
}

// The thread whose roots hold `root`: the active one first. Files are read through a thread's roots.
function threadReading(root: string, threads: readonly ThreadRecord[], active: string | null): ThreadRecord | null {
  const covers = (t: ThreadRecord) => (t.roots ?? []).some((r) => inside(r.worktree, root) || inside(r.repo, root));
  const first = threads.find((t) => t.id === active);
  if (first && covers(first)) return first;
  return threads.find(covers) ?? null;
}

function decodeBase64(data: string): Uint8Array {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The current text of `relPath` in the repository at `root`, read 1 MiB at a time.
export async function workText(root: string, relPath: string): Promise<string> {
  const { list, active } = threadsState.get();
  const thread = threadReading(root, list, active);
  if (!thread) throw new Error(text("vcs.commit.noReader", { path: relPath }));
  const parts: Uint8Array[] = [];
  let offset = 0;
  for (;;) {
    const range = await fsReadRange(thread.id, root, relPath, offset, READ_CHUNK);
    if (range.total > READ_LIMIT) throw new Error(text("vcs.commit.tooLarge", { path: relPath }));
    const bytes = decodeBase64(range.data);
    parts.push(bytes);
    offset += bytes.length;
    if (bytes.length === 0 || offset >= range.total) break;
  }
  const all = new Uint8Array(offset);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return new TextDecoder("utf-8").decode(all);
}

// The file's text at `rev`, or null when the revision has no such file.
export function textAt(path: string, rev: string): Promise<string | null> {
  return vcsFileAt(path, rev);
}

export function diffHunks(oldText: string, newText: string): Promise<LineHunk[]> {
  return vcsDiffHunks(oldText, newText);
}
