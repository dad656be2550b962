// The file dialog the browser-served shell asks for: folders listed by the program, starting at the
// requested folder or home; a typed or pasted path, up one folder, hidden entries on demand. It answers
// what the native dialog would: an absolute path, or nothing on cancel.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { Alert, Button, Checkbox, Confirm, Dialog, Field, Input, Select } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { folderList, shellDialogAnswer, type FolderListing } from "./api";
import {
  cancelEarlyShellDialog,
  dropShellDialog,
  joinPath,
  passesFilter,
  shellDialogs,
  type ShownShellDialog,
} from "./dialogs";
import "./shell.css";

export function ShellDialogHost() {
  const open = useStore(shellDialogs);
  const first = open[0];
  return first ? <ShellDialog key={first.key} request={first} /> : null;
}

const ACTION = { folder: "shellDialog.choose", openFile: "shellDialog.open", saveFile: "shellDialog.save" } as const;
const TITLE = {
  folder: "shellDialog.title.folder",
  openFile: "shellDialog.title.open",
  saveFile: "shellDialog.title.save",
} as const;

function ShellDialog({ request }: { request: ShownShellDialog }) {
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [location, setLocation] = useState("");
  const [hidden, setHidden] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [name, setName] = useState(request.fileName ?? "");
  const [filter, setFilter] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const [overwrite, setOverwrite] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const locationId = useId();
  const nameId = useId();

  // Keys typed into the location before the first folder is listed stay there; the folder's path
  // otherwise fills the field, selected, so that typing replaces it.
  const locationField = useRef<HTMLInputElement>(null);
  const typed = useRef(false);
  const [fillSelected, setFillSelected] = useState(0);
  useLayoutEffect(() => {
    if (fillSelected > 0 && document.activeElement === locationField.current) locationField.current?.select();
  }, [fillSelected]);

  const browse = (path: string | null, showHidden = hidden, first = false) => {
    folderList(path, showHidden).then(
      (next) => {
        setListing(next);
        if (!(first && typed.current)) {
          setLocation(next.path);
          setFillSelected((n) => n + 1);
        }
        setSelected(null);
        setFailure(null);
      },
      (e: unknown) => setFailure(errorText(e)),
    );
  };
  // Listed once its request has come (the dialog is shown before), at the folder it starts in.
  useEffect(() => {
    // A folder gone to meanwhile (its path typed, then Enter) stays.
    if (!request.pending && listing === null) browse(request.startingFolder, hidden, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listed once, as the request comes
  }, [request.pending]);

  const answer = (path: string | null) => {
    if (request.pending) {
      if (path === null) cancelEarlyShellDialog(request.key);
      return;
    }
    setBusy(true);
    shellDialogAnswer(request.id, path).then(
      () => dropShellDialog(request.id),
      (e: unknown) => {
        setBusy(false);
        setOverwrite(null);
        setFailure(errorText(e));
      },
    );
  };
  const cancel = () => answer(null);

  const extensions = request.filters[filter]?.extensions ?? [];
  const entries = (listing?.entries ?? []).filter(
    // A folder dialog shows the files too, greyed, so the user sees which folder they are in.
    (e) => e.kind === "folder" || request.kind === "folder" || passesFilter(e.name, extensions),
  );
  const chosen = (): string | null => {
    if (!listing) return null;
    if (request.kind === "folder") return selected ? joinPath(listing.path, selected) : listing.path;
    if (request.kind === "openFile") return selected ? joinPath(listing.path, selected) : null;
    return name.trim() === "" ? null : joinPath(listing.path, name.trim());
  };
  const accept = () => {
    const path = chosen();
    if (!path) return;
    const existing = listing?.entries.find((e) => e.name === name.trim() && e.kind !== "folder");
    if (request.kind === "saveFile" && existing) setOverwrite(path);
    else answer(path);
  };
  const enter = (entryName: string) => listing && browse(joinPath(listing.path, entryName));
  const pick = (entryName: string, kind: string) => {
    if (request.kind === "folder" && kind !== "folder") return;
    setSelected(entryName);
    if (request.kind === "saveFile" && kind !== "folder") setName(entryName);
  };

  if (overwrite) {
    return (
      <Confirm
        title={text("shellDialog.overwrite.title")}
        message={text("shellDialog.overwrite.body", { path: overwrite })}
        confirmLabel={text("shellDialog.overwrite.action")}
        destructive
        busy={busy}
        onCancel={() => setOverwrite(null)}
        onConfirm={() => answer(overwrite)}
      />
    );
  }
  return (
    <Dialog
      title={request.title || text(TITLE[request.kind])}
      onClose={cancel}
      width={620}
      footer={
        <>
          <Button onClick={cancel} disabled={busy}>
            {text("common.cancel")}
          </Button>
          <Button variant="primary" busy={busy} disabled={chosen() === null} onClick={accept}>
            {text(ACTION[request.kind])}
          </Button>
        </>
      }
    >
      <div className="shell-dialog">
        <form
          className="shell-dialog-location"
          onSubmit={(e) => {
            e.preventDefault();
            browse(location.trim() === "" ? null : location.trim());
          }}
        >
          <Field label={text("shellDialog.location")} htmlFor={locationId}>
            <Input
              ref={locationField}
              id={locationId}
              value={location}
              onChange={(e) => {
                typed.current = true;
                setLocation(e.target.value);
              }}
              spellCheck={false}
            />
          </Field>
          <Button type="submit">{text("shellDialog.go")}</Button>
          <Button disabled={!listing?.parent} onClick={() => listing?.parent && browse(listing.parent)}>
            {text("shellDialog.up")}
          </Button>
          <Button disabled={!listing?.home} onClick={() => browse(listing?.home ?? null)}>
            {text("shellDialog.home")}
          </Button>
        </form>
        <Checkbox
          label={text("shellDialog.hidden")}
          checked={hidden}
          onChange={(e) => {
            setHidden(e.target.checked);
            browse(listing?.path ?? null, e.target.checked);
          }}
        />
        {failure && (
          <Alert tone="error" selectable>
            {failure}
          </Alert>
        )}
        <div role="listbox" aria-label={text("shellDialog.entries")} className="shell-dialog-entries">
          {entries.map((e) => (
            <div
              key={e.name}
              role="option"
              tabIndex={0}
              aria-selected={selected === e.name}
              aria-disabled={request.kind === "folder" && e.kind !== "folder"}
              className={`shell-dialog-entry shell-dialog-entry--${e.kind}`}
              onClick={() => pick(e.name, e.kind)}
              onDoubleClick={() => {
                if (e.kind === "folder") enter(e.name);
                else if (request.kind === "openFile") answer(joinPath(listing!.path, e.name));
              }}
              onKeyDown={(k) => {
                if (k.key === "Enter" && e.kind === "folder") enter(e.name);
                else if (k.key === " ") pick(e.name, e.kind);
              }}
            >
              {e.kind === "folder" ? `${e.name}/` : e.name}
            </div>
          ))}
          {listing && entries.length === 0 && <div className="shell-dialog-empty">{text("shellDialog.empty")}</div>}
        </div>
        {listing && (listing.truncated || listing.unnamed > 0) && (
          <p className="shell-dialog-note">
            {listing.truncated && text("shellDialog.truncated")}{" "}
            {listing.unnamed > 0 && text("shellDialog.unnamed", { n: listing.unnamed })}
          </p>
        )}
        {request.kind === "saveFile" && (
          <Field label={text("shellDialog.name")} htmlFor={nameId}>
            <Input id={nameId} value={name} onChange={(e) => setName(e.target.value)} spellCheck={false} />
          </Field>
        )}
        {request.kind !== "folder" && request.filters.length > 1 && (
          <Select
            aria-label={text("shellDialog.filter")}
            value={filter}
            onChange={(e) => setFilter(Number(e.target.value))}
          >
            {request.filters.map((f, i) => (
              <option key={f.name} value={i}>
                {f.name}
              </option>
            ))}
          </Select>
        )}
      </div>
    </Dialog>
  );
}
