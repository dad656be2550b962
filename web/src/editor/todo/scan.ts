// The TODO notes of a thread's roots: up to 5,000 files a root, read 8 at a time (open documents from
// their live text) until 1,000 notes; kept current from the file events, and a newer scan supersedes
// an older one.
import { orAbsent } from "../../floor/drops";
import { Store } from "../../state";
import { threadRoots } from "../area";
import { onFsChanged } from "../api";
import { documentManager } from "../manager";
import { findFiles } from "../navigation/api";
import { readFileText } from "../viewers";
import { noteOf, textInComment, todoSettings, type PatternId } from "./notes";

export interface TodoNote {
  root: string;
  path: string;
  // 0-based.
  line: number;
  col: number;
  pattern: PatternId;
  text: string;
}

const MAX_FILES = 5000;
const MAX_NOTES = 1000;
const SKIPPED_FOLDERS = new Set([".git", "node_modules", "target", "dist"]);
const SKIPPED_EXTENSIONS = new Set(
  "png jpg jpeg gif webp ico bmp pdf zip gz tgz jar class exe dll so dylib wasm woff woff2 ttf otf mp3 mp4 mov lock".split(
    " ",
  ),
);

/** @testOnly */
export function scanned(path: string): boolean {
  const parts = path.split("/");
  if (parts.slice(0, -1).some((p) => SKIPPED_FOLDERS.has(p))) return false;
  const base = parts[parts.length - 1];
  const dot = base.lastIndexOf(".");
  return dot < 0 || !SKIPPED_EXTENSIONS.has(base.slice(dot + 1).toLowerCase());
}

export function notesOfText(root: string, path: string, content: string): TodoNote[] {
  const s = todoSettings.get();
  const out: TodoNote[] = [];
  content.split("\n").forEach((line, i) => {
    const n = noteOf(line, s, (col) => textInComment(line, col));
    if (n) out.push({ root, path, line: i, col: n.from, pattern: n.pattern, text: line.slice(n.from).trim() });
  });
  return out;
}

const order = (a: TodoNote, b: TodoNote) =>
  a.root.localeCompare(b.root) || a.path.localeCompare(b.path) || a.line - b.line;

interface TodoScan {
  threadId: string | null;
  scanning: boolean;
  notes: TodoNote[];
}
export const todoScan = new Store<TodoScan>({ threadId: null, scanning: false, notes: [] });

let generation = 0;
let pending: { root: string; modified: string[]; created: string[] }[] = [];
let unlisten: (() => void) | null = null;

function textOf(threadId: string, root: string, path: string): Promise<string | null> {
  const open = documentManager(threadId, root).get(path);
  if (open) return Promise.resolve(open.text().toString());
  return readFileText(threadId, root, path, 2 * 1024 * 1024).catch(orAbsent(null));
}

async function notesOfFiles(threadId: string, files: { root: string; path: string }[], limit: number) {
  const out: TodoNote[] = [];
  for (let i = 0; i < files.length && out.length < limit; i += 8) {
    const chunk = files.slice(i, i + 8);
    const texts = await Promise.all(chunk.map((f) => textOf(threadId, f.root, f.path)));
    chunk.forEach((f, k) => {
      const t = texts[k];
      if (t !== null && !t.includes("\u0000")) out.push(...notesOfText(f.root, f.path, t));
    });
  }
  return out.slice(0, limit);
}

export async function scanTodos(threadId: string): Promise<void> {
  const mine = ++generation;
  follow(threadId);
  todoScan.set({ threadId, scanning: true, notes: todoScan.get().threadId === threadId ? todoScan.get().notes : [] });
  const files: { root: string; path: string }[] = [];
  for (const root of threadRoots(threadId)) {
    const hits = await findFiles(threadId, root, "", MAX_FILES).catch(orAbsent([]));
    for (const h of hits) if (scanned(h.relPath)) files.push({ root, path: h.relPath });
  }
  const notes = await notesOfFiles(threadId, files, MAX_NOTES);
  if (mine !== generation) return;
  todoScan.set({ threadId, scanning: false, notes: notes.sort(order) });
  const later = pending;
  pending = [];
  for (const change of later) void applyChange(threadId, change);
}

async function applyChange(threadId: string, change: { root: string; modified: string[]; created: string[] }) {
  const s = todoScan.get();
  if (s.threadId !== threadId) return;
  if (s.scanning) return void pending.push(change);
  const touched = [...change.modified, ...change.created].map((p) => relative(change.root, p)).filter(scanned);
  if (touched.length === 0) return;
  const fresh = await notesOfFiles(
    threadId,
    touched.map((path) => ({ root: change.root, path })),
    MAX_NOTES,
  );
  const set = new Set(touched);
  todoScan.update((now) =>
    now.threadId !== threadId
      ? now
      : {
          ...now,
          notes: [...now.notes.filter((n) => !(n.root === change.root && set.has(n.path))), ...fresh]
            .sort(order)
            .slice(0, MAX_NOTES),
        },
  );
}

const relative = (root: string, p: string) => {
  const r = root.replace(/\/+$/, "");
  return p.startsWith(`${r}/`) ? p.slice(r.length + 1) : p;
};

function follow(threadId: string): void {
  unlisten?.();
  unlisten = onFsChanged((e) => {
    if (e.threadId === threadId) void applyChange(threadId, e);
  });
}
