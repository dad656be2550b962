// Recent Files: the files opened last in each of the thread's roots, filtered by the typed letters;
// Delete takes one off the list, Enter opens it, or hands an unmatched filter on to Go to File.
import { useMemo, useState, type KeyboardEvent } from "react";
import { Dialog } from "../components";
import { dropped } from "../floor/drops";
import { useRead } from "../floor/useLoad";
import { activeThreadId, openInEditor, threadRoots } from "../editor/area";
import { matchScore } from "../editor/EditorDialogs";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { recentFiles, removeRecent } from "./api";
import { openGoTo } from "./GoToDialog";

export const recentFilesOpen = new Store(false);

const PER_ROOT = 50;

interface Recent {
  root: string;
  path: string;
}

// Mounted while open: the filter starts empty and keeps every key typed from the first frame on.
export function RecentFilesDialog() {
  const open = useStore(recentFilesOpen);
  const threadId = activeThreadId();
  if (!open || !threadId) return null;
  return <RecentFiles threadId={threadId} />;
}

function RecentFiles({ threadId }: { threadId: string }) {
  const open = true;
  const [filter, setFilter] = useState("");
  const [files, setFiles] = useState<Recent[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  useRead(
    () =>
      !open || !threadId
        ? null
        : Promise.all(
            threadRoots(threadId).map(async (root) =>
              (await recentFiles(threadId, root, PER_ROOT)).map((path): Recent => ({ root, path })),
            ),
          ),
    (perRoot) => setFiles(perRoot.flat()),
    (e) => setError(text("editor.recentFiles.failed", { error: errorText(e) })),
    [open, threadId],
  );
  const shown = useMemo(() => (files ?? []).filter((f) => matchScore(filter, f.path) >= 0), [files, filter]);
  const close = () => recentFilesOpen.set(false);
  const choose = (f: Recent) => {
    close();
    openInEditor(threadId, f.root, f.path, { explicit: true });
  };
  const forget = (f: Recent) => {
    setFiles((all) => (all ?? []).filter((x) => x !== f));
    setSelected((s) => Math.max(0, Math.min(s, shown.length - 2)));
    // The list only orders later searches; a failure to forget changes nothing shown here.
    removeRecent(threadId, f.root, f.path).catch(dropped(`${f.path} could not be taken off the recent files`));
  };
  const onKey = (e: KeyboardEvent) => {
    const current = shown[selected];
    if (e.key === "ArrowDown") setSelected((s) => Math.min(shown.length - 1, s + 1));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(0, s - 1));
    else if (e.key === "Enter") {
      if (current) choose(current);
      else if (filter.trim() !== "") {
        close();
        openGoTo("file", filter);
      } else return;
    } else if ((e.key === "Delete" || (e.key === "Backspace" && filter === "")) && current) forget(current);
    else return;
    e.preventDefault();
  };
  return (
    <Dialog title={text("editor.recentFiles.title")} onClose={close} width={600}>
      <label className="editor-dialog-field">
        {text("editor.recentFiles.label")}
        <input
          autoFocus
          className="tk-input"
          placeholder={text("editor.recentFiles.placeholder")}
          value={filter}
          onChange={(e) => {
            setFilter(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKey}
        />
      </label>
      {error ? (
        <div role="alert">{error}</div>
      ) : !files ? (
        <div>{text("editor.recentFiles.loading")}</div>
      ) : files.length === 0 ? (
        <div>{text("editor.recentFiles.none")}</div>
      ) : shown.length === 0 ? (
        <div>{text("editor.recentFiles.noMatch")}</div>
      ) : (
        <ul className="editor-file-list" role="listbox" aria-label={text("editor.recentFiles.title")}>
          {shown.map((f, i) => (
            <li
              key={`${f.root} ${f.path}`}
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              onClick={() => choose(f)}
            >
              {f.path}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
