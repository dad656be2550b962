// The engine's profiles file as a tree of tables and fields: values changed, fields and tables added
// and removed, saved as edit operations the back end applies to the text it was read from and the
// engine validates. Watched while open: a change on disk reloads it, or warns when there are edits.
import { dropped } from "../floor/drops";
import { useEffect, useReducer, useRef } from "react";
import { Alert, Button, Confirm, Dialog } from "../components";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { useStore } from "../state";
import {
  onProfilesFileChanged,
  profilesFileRead,
  profilesFileSave,
  profilesFileUnwatch,
  profilesFileWatch,
} from "./api";
import { operations, pathText, removeTable, subtreeCount } from "./profilesEdition";
import { initialProfilesForm, profilesForm, type Asking, type Rejection } from "./profilesForm";
import { ProfilesTree } from "./ProfilesTree";
import { profilesEditorOpen } from "./store";

export function ProfilesEditorDialog() {
  return useStore(profilesEditorOpen) ? <ProfilesEditor /> : null;
}

const ERROR_KEYS: Record<string, string> = {
  profilesFileMissing: "drovikProfiles.error.profilesFileMissing",
  profilesFileUnreadable: "drovikProfiles.error.profilesFileUnreadable",
  profilesFileNotToml: "drovikProfiles.error.profilesFileNotToml",
  profilesEditInvalid: "drovikProfiles.error.profilesEditInvalid",
  profilesFileChanged: "drovikProfiles.error.profilesFileChanged",
  profilesFileRejected: "drovikProfiles.error.profilesFileRejected",
  profilesFileWriteFailed: "drovikProfiles.error.profilesFileWriteFailed",
};

function ErrorBlock({ error }: { error: unknown }) {
  const key = ERROR_KEYS[errorKind(error) ?? ""];
  const shown = key ? text(key) : errorText(error);
  const path = errorData(error).path;
  const message = errorText(error);
  return (
    <Alert tone="error" selectable>
      <p>{shown}</p>
      {typeof path === "string" && path !== "" && <code>{path}</code>}
      {message !== shown && <pre>{message}</pre>}
    </Alert>
  );
}

function ProfilesEditor() {
  const [form, step] = useReducer(profilesForm, initialProfilesForm);
  const { file, loadError, ed, saving, saved, rejected, conflict, error, diskChanged, asking } = form;
  const setAsking = (asking: Asking | null) => step({ type: "ask", asking });
  const watched = useRef<string | null>(null);
  const readSeq = useRef(0);

  const ops = ed ? operations(ed) : [];
  const changes = ops.length;

  const read = () => {
    const mine = ++readSeq.current;
    step({ type: "reading" });
    profilesFileRead().then(
      (view) => {
        if (mine !== readSeq.current) return;
        step({ type: "loaded", file: view });
        if (view.path !== watched.current) {
          watched.current = view.path;
          profilesFileWatch(view.path).catch(dropped(`the watch of ${view.path}`));
        }
      },
      (e: unknown) => {
        if (mine !== readSeq.current) return;
        step({ type: "loadFailed", error: e });
      },
    );
  };

  // Read once per opening.
  useEffect(() => {
    read();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a read counter, not an element: its newest value is stepped
      readSeq.current++;
      profilesFileUnwatch().catch(dropped("the end of the profiles file's watch"));
    };
  }, []);

  // The latest state for the disk-change listener.
  const now = useRef({ file, saving, changes });
  now.current = { file, saving, changes };
  useEffect(
    () =>
      onProfilesFileChanged((sha256) => {
        const { file: loaded, saving: busy, changes: pending } = now.current;
        if (!loaded || busy || sha256 === loaded.sha256) return;
        if (pending === 0) read();
        else step({ type: "diskChanged" });
      }),
    [],
  );

  const close = () => profilesEditorOpen.set(false);
  const requestClose = () => {
    if (saving || asking || conflict) return;
    if (changes > 0) setAsking({ kind: "close" });
    else close();
  };

  const save = (overwrite: boolean) => {
    if (!file || !ed || saving) return;
    step({ type: "saving" });
    profilesFileSave(file, operations(ed), overwrite).then(
      (view) => step({ type: "saved", file: view }),
      (e: unknown) => step({ type: "saveFailed", error: e }),
    );
  };

  const discard = () => step({ type: "discard" });

  const footer = (
    <>
      <Button disabled={changes === 0 || saving} onClick={() => setAsking({ kind: "discard" })}>
        {text("drovikProfiles.discard")}
      </Button>
      <Button onClick={requestClose}>{text("drovikProfiles.close")}</Button>
      <Button variant="primary" busy={saving} disabled={changes === 0 || !file || saving} onClick={() => save(false)}>
        {text("drovikProfiles.save")}
      </Button>
    </>
  );

  return (
    <Dialog title={text("drovikProfiles.title")} onClose={requestClose} footer={footer} className="drovik-profiles">
      {!file && !loadError && <p className="tk-caption">{text("drovikProfiles.loading")}</p>}
      {loadError !== null && (
        <>
          <ErrorBlock error={loadError} />
          <Button onClick={read}>{text("drovikProfiles.tryAgain")}</Button>
        </>
      )}
      {file && <FileHeader path={file.path} saving={saving} changes={changes} diskChanged={diskChanged} />}
      {saved && <Alert tone="info">{text("drovikProfiles.saved")}</Alert>}
      {rejected && <RejectedBlock rejected={rejected} />}
      {error !== null && <ErrorBlock error={error} />}
      {ed && <ProfilesTree form={form} ed={ed} step={step} />}
      {asking?.kind === "removeTable" && ed && (
        <Confirm
          title={text("drovikProfiles.removeTable.title", { path: pathText(asking.table.path) })}
          message={text("drovikProfiles.removeTable.body", subtreeCount(asking.table))}
          cancelLabel={text("drovikProfiles.cancel")}
          confirmLabel={text("drovikProfiles.removeTable")}
          destructive
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            const path = asking.table.path;
            step({ type: "apply", change: (ed) => removeTable(ed, path) });
          }}
        />
      )}
      {(asking?.kind === "discard" || asking?.kind === "close") && (
        <Confirm
          title={text("drovikProfiles.closeConfirm", { n: changes })}
          message=""
          cancelLabel={text("drovikProfiles.keepEditing")}
          confirmLabel={text(asking.kind === "discard" ? "drovikProfiles.discard" : "drovikProfiles.discardAndClose")}
          destructive
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            if (asking.kind === "close") close();
            else discard();
          }}
        />
      )}
      {conflict && file && (
        <ConflictDialog
          otherPath={conflict.path}
          filePath={file.path}
          onCancel={() => step({ type: "conflictDropped" })}
          onReload={() => {
            step({ type: "conflictDropped" });
            read();
          }}
          onOverwrite={() => {
            step({ type: "conflictDropped" });
            save(true);
          }}
        />
      )}
    </Dialog>
  );
}

// The file's path, its unsaved changes (or the engine checking them) and whether it changed on disk.
function FileHeader({
  path,
  saving,
  changes,
  diskChanged,
}: {
  path: string;
  saving: boolean;
  changes: number;
  diskChanged: boolean;
}) {
  return (
    <header className="drovik-profiles-header">
      <code>{path}</code>{" "}
      <span className="tk-caption">
        {saving ? text("drovikProfiles.validating") : text("drovikProfiles.unsaved", { n: changes })}
      </span>
      {diskChanged && changes > 0 && <Alert tone="warning">{text("drovikProfiles.diskChanged")}</Alert>}
    </header>
  );
}

// What the engine refused of a save: each profile with its exit code and what it wrote.
function RejectedBlock({ rejected }: { rejected: readonly Rejection[] }) {
  return (
    <Alert tone="error" selectable>
      <p>{text("drovikProfiles.rejected", { n: rejected.length })}</p>
      <ul>
        {rejected.map((r) => (
          <li key={r.profile}>
            <code>{r.profile}</code> {text("drovikProfiles.rejected.code", { code: String(r.code ?? "") })}
            <pre className="drovik-profiles-stderr">{r.stderr}</pre>
          </li>
        ))}
      </ul>
    </Alert>
  );
}

// The file changed on disk since it was read (or another file holds the profiles now): reload it,
// or overwrite it when it is the same file.
function ConflictDialog({
  otherPath,
  filePath,
  onCancel,
  onReload,
  onOverwrite,
}: {
  otherPath: string | null;
  filePath: string;
  onCancel: () => void;
  onReload: () => void;
  onOverwrite: () => void;
}) {
  return (
    <Dialog
      role="alertdialog"
      title={text("drovikProfiles.conflict.title")}
      onClose={onCancel}
      footer={
        <>
          <Button autoFocus onClick={onCancel}>
            {text("drovikProfiles.cancel")}
          </Button>
          <Button onClick={onReload}>{text("drovikProfiles.conflict.reload")}</Button>
          {!otherPath && (
            <Button variant="destructive" onClick={onOverwrite}>
              {text("drovikProfiles.conflict.overwrite")}
            </Button>
          )}
        </>
      }
    >
      <p>{text("drovikProfiles.conflict.title")}</p>
      {otherPath && <p>{text("drovikProfiles.conflict.otherFile", { path: otherPath, was: filePath })}</p>}
    </Dialog>
  );
}
