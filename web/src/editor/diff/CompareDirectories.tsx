// Compare Directories: two folders chosen in the native picker, the paths that differ between them
// (the comparison runs as a cancellable request with its progress), and a file copied across, the
// file it replaces kept in the local history first.
import { useEffect, useState } from "react";
import { Alert, Button, Checkbox, Dialog, PathPicker } from "../../components";
import { nextRequest } from "../../floor/requests";
import { notifyWindow } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { activeThreadId, threadRoots } from "../area";
import {
  cancelRequest,
  fsCompareDirectories,
  fsCopyMerge,
  pickFolder,
  type CompareProgress,
  type CompareRow,
} from "./api";

// Open with the folders given (the project tree's two selected ones, or one to compare with
// another chosen in the picker).
const shown = new Store<readonly string[] | null>(null);

export function openCompareDirectories(folders: readonly string[] = []): void {
  shown.set(folders.slice(0, 2));
}

const trim = (p: string) => p.replace(/[\\/]+$/, "");

export function CompareDirectoriesDialog() {
  const open = useStore(shown);
  return open ? <CompareDirectories given={open} onClose={() => shown.set(null)} /> : null;
}

function CompareDirectories({ given, onClose }: { given: readonly string[]; onClose: () => void }) {
  const [left, setLeft] = useState(given[0] ?? "");
  const [right, setRight] = useState(given[1] ?? "");
  const [rows, setRows] = useState<CompareRow[] | null>(null);
  const [request, setRequest] = useState<number | null>(null);
  const [progress, setProgress] = useState<CompareProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [overwrite, setOverwrite] = useState(false);
  const threadId = activeThreadId();
  const ownRoots = threadId ? threadRoots(threadId).map(trim) : [];

  const compare = async (l = left, r = right) => {
    const id = nextRequest();
    setRequest(id);
    setError(null);
    setProgress(null);
    try {
      const all = await fsCompareDirectories(threadId, trim(l), trim(r), id, setProgress);
      setRows(all.filter((row) => row.status !== "equal"));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setRequest((now) => (now === id ? null : now));
    }
  };

  const browse = async (side: "left" | "right") => {
    const chosen = await pickFolder(text(side === "left" ? "editor.compare.pickLeft" : "editor.compare.pickRight"));
    if (chosen) (side === "left" ? setLeft : setRight)(chosen);
  };

  const copy = async (row: CompareRow, to: "left" | "right") => {
    if (!threadId) return;
    const [source, destination] = to === "left" ? [right, left] : [left, right];
    try {
      await fsCopyMerge(threadId, trim(source), trim(destination), row.path, overwrite);
      notifyWindow({ level: "info", title: text("editor.compare.copied", { path: row.path }) });
      await compare();
    } catch (e) {
      setError(errorText(e));
    }
  };

  // Given folders compare at once; one given asks for the other first.
  useEffect(() => {
    if (given.length === 2) void compare(given[0], given[1]);
    else if (given.length === 1)
      void pickFolder(text("vcs.action.selectOtherDirectory")).then((other) => {
        if (!other) return;
        setRight(other);
        void compare(given[0], other);
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, for the folders it opened with
  }, []);

  const statusText = (row: CompareRow) => text(`editor.compare.${row.status}`);
  const canWrite = (folder: string) => ownRoots.includes(trim(folder));
  const running = request !== null;

  return (
    <Dialog
      title={text("editor.compare.title")}
      onClose={() => {
        if (request !== null) void cancelRequest(request);
        onClose();
      }}
      id="editor.compareDirectories"
      resizable
      width={760}
      footer={
        <>
          {running ? (
            <Button onClick={() => request !== null && void cancelRequest(request)}>
              {text("editor.compare.cancel")}
            </Button>
          ) : (
            <Button variant="primary" disabled={!left || !right} onClick={() => void compare()}>
              {text("editor.compare.run")}
            </Button>
          )}
          <Button onClick={onClose}>{text("editor.compare.close")}</Button>
        </>
      }
    >
      {(["left", "right"] as const).map((side) => (
        <PathPicker
          key={side}
          label={text(`editor.compare.${side}`)}
          path={side === "left" ? left : right}
          editable
          onChange={side === "left" ? setLeft : setRight}
          onBrowse={() => void browse(side)}
        />
      ))}
      <Checkbox
        label={text("editor.compare.overwrite")}
        checked={overwrite}
        onChange={(e) => setOverwrite(e.currentTarget.checked)}
      />
      {running && progress && (
        <p className="editor-compare-progress" aria-live="polite">
          {text("editor.compare.progress", { scanned: progress.scanned, compared: progress.compared })}
        </p>
      )}
      {error && <Alert tone="error">{error}</Alert>}
      {rows && rows.length === 0 && <p>{text("editor.compare.none")}</p>}
      {rows && rows.length > 0 && (
        <table className="editor-compare-rows" aria-label={text("editor.compare.rows")}>
          <tbody>
            {rows.map((row) => (
              <tr key={row.path} aria-label={row.path}>
                <td className="tk-mono">{row.path}</td>
                <td>{statusText(row)}</td>
                <td>
                  {row.status !== "leftOnly" && row.rightKind === "file" && canWrite(left) && (
                    <Button size="sm" variant="ghost" onClick={() => void copy(row, "left")}>
                      {text("editor.compare.copyToLeft")}
                    </Button>
                  )}
                  {row.status !== "rightOnly" && row.leftKind === "file" && canWrite(right) && (
                    <Button size="sm" variant="ghost" onClick={() => void copy(row, "right")}>
                      {text("editor.compare.copyToRight")}
                    </Button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Dialog>
  );
}
