// The chooser of several targets: a title, a filter field, the targets with their line texts; arrows
// move cyclically, Enter opens, Escape clears the filter or closes, and Pin moves the list into a Find
// Usages tab.
import { useEffect, useState } from "react";
import { Button, Checkbox, Dialog } from "../../components";
import { isSubsequence } from "../../floor/subsequence";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { accessFilter, passesAccess, popupPreviewShown } from "./access";

interface ChooserRow {
  // The file's name (or a virtual document's display name) and the line's text.
  label: string;
  detail: string;
  // "read" or "write", for the access filters.
  access?: string;
  open: () => void;
}

interface ChooserState {
  title: string;
  rows: ChooserRow[];
  // Absent: no Pin button.
  pin?: () => void;
  pinLabel?: string;
  // The access filters and the preview of the Show Usages popup.
  accessFilter?: boolean;
  preview?: (index: number) => string | null;
}

const chooser = new Store<ChooserState | null>(null);

export function openChooser(state: ChooserState): void {
  chooser.set(state);
}

// A subsequence match ignoring case and spaces.
/** @testOnly */
export function matchesFilter(filter: string, label: string): boolean {
  return isSubsequence(filter, label, { skipSpace: true });
}

export function ChooserPopup() {
  const state = useStore(chooser);
  const [filter, setFilter] = useState("");
  const [active, setActive] = useState(0);
  const access = useStore(accessFilter);
  const showPreview = useStore(popupPreviewShown);
  useEffect(() => {
    setFilter("");
    setActive(0);
  }, [state]);
  if (!state) return null;
  const indexed = state.rows.map((row, index) => ({ row, index }));
  const kept = indexed.filter(
    ({ row }) =>
      matchesFilter(filter, `${row.label} ${row.detail}`) && (!state.accessFilter || passesAccess(access, row)),
  );
  const rows = kept.map((k) => k.row);
  const close = () => chooser.set(null);
  const choose = (i: number) => {
    const row = rows[i];
    if (!row) return;
    close();
    // At once, so that a key typed right after Enter lands at the caret the row moved; the popup
    // gives the focus back to the editor as it goes.
    row.open();
  };
  return (
    <Dialog title={state.title} onClose={close} className="nav-chooser">
      <div className="nav-chooser-head">
        <input
          autoFocus
          className="tk-input"
          aria-label={text("editor.navigation.chooser.filter")}
          placeholder={text("editor.navigation.chooser.placeholder")}
          value={filter}
          onChange={(e) => {
            setFilter(e.target.value);
            setActive(0);
          }}
          onKeyDown={(e) => {
            const n = rows.length;
            if (e.key === "ArrowDown" && n) setActive((active + 1) % n);
            else if (e.key === "ArrowUp" && n) setActive((active - 1 + n) % n);
            else if (e.key === "Enter") choose(active);
            else if (e.key === "Escape" && filter) setFilter("");
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        {state.pin && (
          <Button
            variant="link"
            title={state.pinLabel ?? text("editor.navigation.chooser.pinLabel")}
            onClick={() => {
              close();
              state.pin?.();
            }}
          >
            {state.pinLabel ?? text("editor.navigation.chooser.pin")}
          </Button>
        )}
      </div>
      {state.accessFilter && (
        <div className="nav-chooser-head" role="group" aria-label={text("editor.usages.accessFilter")}>
          <Checkbox
            label={text("editor.usages.showRead")}
            checked={access.read}
            onChange={(e) => accessFilter.set({ ...access, read: e.target.checked })}
          />
          <Checkbox
            label={text("editor.usages.showWrite")}
            checked={access.write}
            onChange={(e) => accessFilter.set({ ...access, write: e.target.checked })}
          />
          {state.preview && (
            <Checkbox
              label={text("editor.usages.showPreview")}
              checked={showPreview}
              onChange={(e) => popupPreviewShown.set(e.target.checked)}
            />
          )}
        </div>
      )}
      {rows.length === 0 ? (
        <p>{text("editor.navigation.chooser.noMatch")}</p>
      ) : (
        <div role="listbox" aria-label={state.title} className="nav-chooser-list">
          {rows.map((row, i) => (
            <div
              key={i}
              role="option"
              aria-selected={i === active}
              className="editor-problems-row"
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(i)}
            >
              <span className="nav-chooser-label">{row.label}</span>{" "}
              <span className="editor-problems-pos">{row.detail}</span>
            </div>
          ))}
        </div>
      )}
      {state.preview && showPreview && kept[active] ? (
        <pre className="nav-preview-text" aria-label={text("editor.usages.preview")}>
          {state.preview(kept[active].index) ?? text("editor.usages.noPreview")}
        </pre>
      ) : null}
    </Dialog>
  );
}
