// The composer's files: the thread's files listed once for "@" references (breadth-first, at most
// 5000), the list of those matching what follows the "@", and the images attached to the message;
// and the field, which grows with what it holds.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { IconButton } from "../components";
import { logFailure } from "../floor/notifications";
import { text } from "../i18n";
import type { ThreadRecord } from "../threads/rail";
import { fsList } from "./api";
import { fileName } from "./composerLogic";
import { rootsOf } from "./composerRoots";

const SKIPPED_FOLDERS = new Set([".git", "node_modules", "target", "dist"]);
const MAX_FILES = 5000;

function rootOf(thread: ThreadRecord): string | null {
  const roots = rootsOf(thread);
  const root = roots.find((r) => r.role === "governance") ?? roots[0];
  return root ? root.worktree || root.repo : null;
}

// The thread's files, breadth-first, listed once per composer.
async function listFiles(threadId: string, root: string): Promise<string[]> {
  const files: string[] = [];
  const queue = [""];
  while (queue.length > 0 && files.length < MAX_FILES) {
    const dir = queue.shift()!;
    const entries = await fsList(threadId, root, dir);
    for (const e of entries) {
      const path = dir ? `${dir}/${e.name}` : e.name;
      if (e.dir) {
        if (!SKIPPED_FOLDERS.has(e.name)) queue.push(path);
      } else if (files.length < MAX_FILES) files.push(path);
    }
  }
  return files;
}

// The thread's files, listed the first time a reference is opened.
export function useThreadFiles(thread: ThreadRecord, open: boolean): string[] | null {
  const [files, setFiles] = useState<string[] | null>(null);
  const listing = useRef(false);
  useEffect(() => {
    if (!open || listing.current) return;
    listing.current = true;
    const root = rootOf(thread);
    if (!root) return setFiles([]);
    listFiles(thread.id, root).then(setFiles, (e: unknown) => {
      logFailure(`the files of ${root} could not be listed`, e);
      setFiles([]);
    });
  }, [open, thread]);
  return files;
}

export function ReferenceList({
  matches,
  selected,
  onInsert,
}: {
  matches: readonly string[];
  selected: number;
  onInsert: (path: string) => void;
}) {
  return (
    <>
      {matches.length > 0 && (
        <ul className="composer-files" role="listbox" aria-label={text("session.composer.files")}>
          {matches.map((m, i) => (
            <li
              key={m}
              role="option"
              aria-selected={i === selected}
              className={i === selected ? "is-selected" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                onInsert(m);
              }}
            >
              <span className="composer-file-name">{fileName(m)}</span> <span className="composer-file-path">{m}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

export function AttachedImages({
  images,
  onRemove,
}: {
  images: readonly { path: string; preview?: string | null }[];
  onRemove: (path: string) => void;
}) {
  return (
    <>
      {images.length > 0 && (
        <div className="composer-images">
          {images.map((i) => (
            <span key={i.path} className="composer-image" data-tooltip={i.path}>
              {i.preview ? <img src={i.preview} alt="" /> : null}
              <span>{fileName(i.path)}</span>
              <IconButton
                icon="close"
                size="sm"
                label={text("session.composer.removeImage", { name: fileName(i.path) })}
                onClick={() => onRemove(i.path)}
              />
            </span>
          ))}
        </div>
      )}
    </>
  );
}

// The field grows with its content.
export function useGrowingField(field: RefObject<HTMLTextAreaElement>, value: string): void {
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [field, value]);
}
