// The entries of the folder listed in the shell's file dialog: a click selects, a double click or
// Enter goes into a folder, a double click opens a file where the dialog opens files.
import { useId } from "react";
import { Field, Input, Select } from "../components";
import { text } from "../i18n";
import type { FolderEntry, FolderListing, ShellDialogRequest } from "./api";
import type { BrowseStep } from "./browseForm";

export function ShellEntries({
  listing,
  entries,
  selected,
  folderOnly,
  onPick,
  onEnter,
  onOpen,
}: {
  listing: FolderListing | null;
  entries: readonly FolderEntry[];
  selected: string | null;
  // A folder dialog greys the files out.
  folderOnly: boolean;
  onPick: (name: string, kind: string) => void;
  onEnter: (name: string) => void;
  onOpen?: (name: string) => void;
}) {
  return (
    <>
      <div role="listbox" aria-label={text("shellDialog.entries")} className="shell-dialog-entries">
        {entries.map((e) => (
          <div
            key={e.name}
            role="option"
            tabIndex={0}
            aria-selected={selected === e.name}
            aria-disabled={folderOnly && e.kind !== "folder"}
            className={`shell-dialog-entry shell-dialog-entry--${e.kind}`}
            onClick={() => onPick(e.name, e.kind)}
            onDoubleClick={() => {
              if (e.kind === "folder") onEnter(e.name);
              else onOpen?.(e.name);
            }}
            onKeyDown={(k) => {
              if (k.key === "Enter" && e.kind === "folder") onEnter(e.name);
              else if (k.key === " ") onPick(e.name, e.kind);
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
    </>
  );
}

// A save's file name and the file types of a save or an open with more than one.
export function ShellFileChoice({
  request,
  name,
  filter,
  step,
}: {
  request: Pick<ShellDialogRequest, "kind" | "filters">;
  name: string;
  filter: number;
  step: (step: BrowseStep) => void;
}) {
  const nameId = useId();
  return (
    <>
      {request.kind === "saveFile" && (
        <Field label={text("shellDialog.name")} htmlFor={nameId}>
          <Input
            id={nameId}
            value={name}
            onChange={(e) => step({ type: "name", text: e.target.value })}
            spellCheck={false}
          />
        </Field>
      )}
      {request.kind !== "folder" && request.filters.length > 1 && (
        <Select
          aria-label={text("shellDialog.filter")}
          value={filter}
          onChange={(e) => step({ type: "filter", index: Number(e.target.value) })}
        >
          {request.filters.map((f, i) => (
            <option key={f.name} value={i}>
              {f.name}
            </option>
          ))}
        </Select>
      )}
    </>
  );
}
