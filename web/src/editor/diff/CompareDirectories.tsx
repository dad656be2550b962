// Compare Directories: two folders chosen in the native picker, the paths that differ between them
// (the comparison runs as a cancellable request with its progress), and a file copied across, the
// file it replaces kept in the local history first.
import { useEffect, useReducer } from "react";
import { Alert, Button, Dialog, PathPicker } from "../../components";
import { nextRequest } from "../../floor/requests";
import { notifyWindow } from "../../floor/notifications";
import { errorKind, errorText } from "../../ipc";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { compareDirectoriesShown as shown } from "./compareOpen";
import { activeThreadId, threadRoots } from "../area";
import { fsDelete } from "../../ipc/files";
import { pickFolder } from "../../ipc/pickers";
import { editorCancel } from "../../vcs/api";
import { fsCompareDirectories, fsCopyMerge, type CompareRow } from "./api";
import { compareForm, initialCompare, progressText, shownRows, type Ask } from "./compareForm";
import { CompareOptions, CompareQuestion, CompareRows } from "./CompareRows";

const trim = (p: string) => p.replace(/[\\/]+$/, "");

export function CompareDirectoriesDialog() {
  const open = useStore(shown);
  return open ? <CompareDirectories given={open} onClose={() => shown.set(null)} /> : null;
}

function CompareDirectories({ given, onClose }: { given: readonly string[]; onClose: () => void }) {
  const [form, step] = useReducer(compareForm, given, initialCompare);
  const { left, right, rows, request, progress, error, cancelled, identical, filter, ask } = form;
  const setLeft = (path: string) => step({ type: "folder", side: "left", path });
  const setRight = (path: string) => step({ type: "folder", side: "right", path });
  const setAsk = (next: Ask | null) => step({ type: "ask", ask: next });
  const threadId = activeThreadId();
  const ownRoots = threadId ? threadRoots(threadId).map(trim) : [];

  const compare = async (l = left, r = right) => {
    const id = nextRequest();
    step({ type: "comparing", request: id });
    try {
      const rows = await fsCompareDirectories(threadId, trim(l), trim(r), id, (progress) =>
        step({ type: "progress", progress }),
      );
      step({ type: "compared", rows });
    } catch (e) {
      if (errorKind(e) === "editorCancelled") step({ type: "cancelled" });
      else step({ type: "failed", error: errorText(e) });
    } finally {
      step({ type: "finished", request: id });
    }
  };

  const browse = async (side: "left" | "right") => {
    const chosen = await pickFolder(text(side === "left" ? "editor.compare.pickLeft" : "editor.compare.pickRight"));
    if (chosen) (side === "left" ? setLeft : setRight)(chosen);
  };

  // A copy over files that exist asks first, then goes again with overwriting.
  const copy = async (row: CompareRow, to: "left" | "right", overwrite = false) => {
    if (!threadId) return;
    const [source, destination] = to === "left" ? [right, left] : [left, right];
    try {
      await fsCopyMerge(threadId, trim(source), trim(destination), row.path, overwrite);
      notifyWindow({ level: "info", title: text("editor.compare.copied", { path: row.path }) });
      await compare();
    } catch (e) {
      if (!overwrite && errorKind(e) === "editorExists") setAsk({ kind: "overwrite", row, to });
      else step({ type: "failed", error: errorText(e) });
    }
  };

  const remove = async (row: CompareRow, side: "left" | "right") => {
    const root = trim(side === "left" ? left : right);
    if (!threadId) return;
    try {
      await fsDelete(threadId, root, [row.path]);
      await compare();
    } catch (e) {
      step({ type: "failed", error: errorText(e) });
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

  const canWrite = (folder: string) => ownRoots.includes(trim(folder));
  const writable = { left: canWrite(left), right: canWrite(right) };
  const running = request !== null;
  const shown = rows ? shownRows(rows, identical, filter) : null;

  return (
    <Dialog
      title={text("editor.compare.title")}
      onClose={() => {
        if (request !== null) void editorCancel(request);
        onClose();
      }}
      id="editor.compareDirectories"
      resizable
      width={760}
      footer={
        <>
          {running ? (
            <Button onClick={() => request !== null && void editorCancel(request)}>
              {text("vcs.directory.cancel")}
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
      <CompareOptions identical={identical} filter={filter} step={step} />
      {running && progress && (
        <p className="editor-compare-progress" aria-live="polite">
          {progressText(progress)}
        </p>
      )}
      {cancelled && <p role="status">{text("vcs.directory.cancelled")}</p>}
      {error && <Alert tone="error">{error}</Alert>}
      {shown && shown.length === 0 && <p>{text("vcs.directory.noDifferences")}</p>}
      {shown && shown.length > 0 && (
        <CompareRows
          rows={shown}
          writable={writable}
          onCopy={(row, to) => void copy(row, to)}
          onDelete={(row, side) => setAsk({ kind: "delete", row, side })}
        />
      )}
      {ask && (
        <CompareQuestion
          ask={ask}
          left={left}
          right={right}
          onCancel={() => setAsk(null)}
          onConfirm={() => {
            setAsk(null);
            if (ask.kind === "overwrite") void copy(ask.row, ask.to, true);
            else void remove(ask.row, ask.side);
          }}
        />
      )}
    </Dialog>
  );
}
