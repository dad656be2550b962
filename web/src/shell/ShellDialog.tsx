// The file dialog the browser-served shell asks for: folders listed by the program, starting at the
// requested folder or home; a typed or pasted path, up one folder, hidden entries on demand. It answers
// what the native dialog would: an absolute path, or nothing on cancel.
import { useEffect, useId, useLayoutEffect, useReducer, useRef } from "react";
import { Alert, Button, Checkbox, Confirm, Dialog, Field, Input } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { folderList, shellDialogAnswer } from "./api";
import { acceptance, browse, chosenPath, initialBrowse, locationFilled, shownEntries } from "./browseForm";
import { ShellEntries, ShellFileChoice } from "./ShellEntries";
import { cancelEarlyShellDialog, dropShellDialog, joinPath, shellDialogs, type ShownShellDialog } from "./dialogs";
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
  const [form, step] = useReducer(browse, request.fileName, initialBrowse);
  const { listing, location, hidden, selected, name, filter, failure, overwrite, busy } = form;
  const locationId = useId();

  // Keys typed into the location before the first folder is listed stay there; the folder's path
  // otherwise fills the field, selected, so that typing replaces it.
  const locationField = useRef<HTMLInputElement>(null);
  const typed = useRef(false);
  useLayoutEffect(() => {
    if (locationFilled(form) && document.activeElement === locationField.current) locationField.current?.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- selected as the path fills it, not when typing makes it the same
  }, [form.filled]);

  const goTo = (path: string | null, showHidden = hidden, first = false) => {
    folderList(path, showHidden).then(
      (next) => step({ type: "listed", listing: next, keepLocation: first && typed.current }),
      (e: unknown) => step({ type: "failed", error: errorText(e) }),
    );
  };
  // Listed once its request has come (the dialog is shown before), at the folder it starts in.
  useEffect(() => {
    // A folder gone to meanwhile (its path typed, then Enter) stays.
    if (!request.pending && listing === null) goTo(request.startingFolder, hidden, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listed once, as the request comes
  }, [request.pending]);

  const answer = (path: string | null) => {
    if (request.pending) {
      if (path === null) cancelEarlyShellDialog(request.key);
      return;
    }
    step({ type: "answering" });
    shellDialogAnswer(request.id, path).then(
      () => dropShellDialog(request.id),
      (e: unknown) => step({ type: "answerFailed", error: errorText(e) }),
    );
  };
  const cancel = () => answer(null);

  const entries = shownEntries(form, request);
  const accept = () => {
    const next = acceptance(form, request);
    if (next && "overwrite" in next) step({ type: "overwrite", path: next.overwrite });
    else if (next) answer(next.answer);
  };
  const enter = (entryName: string) => listing && goTo(joinPath(listing.path, entryName));
  const pick = (entryName: string, kind: string) =>
    step({ type: "pick", entry: entryName, kind, dialog: request.kind });

  if (overwrite) {
    return (
      <Confirm
        title={text("shellDialog.overwrite.title")}
        message={text("shellDialog.overwrite.body", { path: overwrite })}
        confirmLabel={text("shellDialog.overwrite.action")}
        destructive
        busy={busy}
        onCancel={() => step({ type: "overwrite", path: null })}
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
          <Button variant="primary" busy={busy} disabled={chosenPath(form, request) === null} onClick={accept}>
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
            goTo(location.trim() === "" ? null : location.trim());
          }}
        >
          <Field label={text("shellDialog.location")} htmlFor={locationId}>
            <Input
              ref={locationField}
              id={locationId}
              value={location}
              onChange={(e) => {
                typed.current = true;
                step({ type: "location", text: e.target.value });
              }}
              spellCheck={false}
            />
          </Field>
          <Button type="submit">{text("shellDialog.go")}</Button>
          <Button disabled={!listing?.parent} onClick={() => listing?.parent && goTo(listing.parent)}>
            {text("shellDialog.up")}
          </Button>
          <Button disabled={!listing?.home} onClick={() => goTo(listing?.home ?? null)}>
            {text("shellDialog.home")}
          </Button>
        </form>
        <Checkbox
          label={text("shellDialog.hidden")}
          checked={hidden}
          onChange={(e) => {
            step({ type: "hidden", on: e.target.checked });
            goTo(listing?.path ?? null, e.target.checked);
          }}
        />
        {failure && (
          <Alert tone="error" selectable>
            {failure}
          </Alert>
        )}
        <ShellEntries
          listing={listing}
          entries={entries}
          selected={selected}
          folderOnly={request.kind === "folder"}
          onPick={pick}
          onEnter={enter}
          onOpen={request.kind === "openFile" ? (entry) => answer(joinPath(listing!.path, entry)) : undefined}
        />
        <ShellFileChoice request={request} name={name} filter={filter} step={step} />
      </div>
    </Dialog>
  );
}
