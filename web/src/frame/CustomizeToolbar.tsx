// The "Customize Main Toolbar" dialog and its action picker.
import { useMemo, useState } from "react";
import { text } from "../i18n";
import { actionById, listActions } from "../floor/actions";
import {
  actionIdOf,
  defaultLayout,
  insertEntry,
  moveEntry,
  moveToOtherSide,
  pickerEntries,
  removeEntry,
  widgetOf,
  type Side,
  type ToolbarRecord,
} from "./toolbar";
import { Button, Dialog } from "../components";

export function entryTitle(entry: string): string {
  const actionId = actionIdOf(entry);
  if (actionId !== null) return actionById(actionId)?.title ?? actionId;
  const widget = widgetOf(entry);
  return widget ? text(widget.titleKey) : entry;
}

interface Selection {
  side: Side;
  index: number;
}

export function CustomizeToolbarDialog({
  initial,
  onCancel,
  onSave,
}: {
  initial: ToolbarRecord;
  onCancel(): void;
  onSave(record: ToolbarRecord | null): void;
}) {
  const [layout, setLayout] = useState(initial);
  // Restore Defaults stores nothing: the record is then absent.
  const [isDefault, setIsDefault] = useState(false);
  const [selected, setSelected] = useState<Selection | null>(null);
  const [picking, setPicking] = useState(false);

  const change = (next: ToolbarRecord, sel: Selection | null = selected) => {
    setLayout(next);
    setIsDefault(false);
    setSelected(sel);
  };

  const sel = selected && layout[selected.side][selected.index] !== undefined ? selected : null;

  const list = (side: Side) => (
    <div className="frame-toolbar-list">
      <div className="tk-label" id={`mainToolbar-${side}`}>
        {text(side === "left" ? "mainToolbar.left" : "mainToolbar.right")}
      </div>
      <ul role="listbox" aria-labelledby={`mainToolbar-${side}`} tabIndex={0}>
        {layout[side].length === 0 && <li className="tk-empty">{text("mainToolbar.empty")}</li>}
        {layout[side].map((entry, index) => (
          <li
            key={entry}
            role="option"
            aria-selected={sel?.side === side && sel.index === index}
            className={["tk-row", sel?.side === side && sel.index === index ? "is-selected" : ""]
              .filter(Boolean)
              .join(" ")}
            onClick={() => setSelected({ side, index })}
          >
            {entryTitle(entry)}
          </li>
        ))}
      </ul>
    </div>
  );

  const button = (key: string, run: () => void, disabled = false) => (
    <Button size="sm" disabled={disabled} onClick={run}>
      {text(key)}
    </Button>
  );

  return (
    <Dialog
      title={text("mainToolbar.title")}
      onClose={onCancel}
      className="frame-customize"
      footer={
        <>
          {button("mainToolbar.restoreDefaults", () => {
            setLayout(defaultLayout());
            setIsDefault(true);
            setSelected(null);
          })}
          <span className="frame-spacer" />
          {button("common.cancel", onCancel)}
          <Button variant="primary" onClick={() => onSave(isDefault ? null : layout)}>
            {text("common.ok")}
          </Button>
        </>
      }
    >
      <div className="frame-customize-lists">
        {list("left")}
        {list("right")}
      </div>
      <div className="frame-customize-buttons">
        {button("mainToolbar.add", () => setPicking(true))}
        {button("mainToolbar.remove", () => sel && change(removeEntry(layout, sel.side, sel.index), null), !sel)}
        {button(
          "mainToolbar.moveUp",
          () =>
            sel && change(moveEntry(layout, sel.side, sel.index, -1), { ...sel, index: Math.max(0, sel.index - 1) }),
          !sel,
        )}
        {button(
          "mainToolbar.moveDown",
          () =>
            sel &&
            change(moveEntry(layout, sel.side, sel.index, 1), {
              ...sel,
              index: Math.min(layout[sel.side].length - 1, sel.index + 1),
            }),
          !sel,
        )}
        {button(
          sel?.side === "right" ? "mainToolbar.moveToLeft" : "mainToolbar.moveToRight",
          () => {
            if (!sel) return;
            const other: Side = sel.side === "left" ? "right" : "left";
            change(moveToOtherSide(layout, sel.side, sel.index), { side: other, index: layout[other].length });
          },
          !sel,
        )}
      </div>
      {picking && (
        <ActionPicker
          layout={layout}
          onClose={() => setPicking(false)}
          onPick={(entry) => {
            const side = sel?.side ?? "left";
            const next = insertEntry(layout, side, sel ? sel.index : null, entry);
            const index = next[side].indexOf(entry);
            change(next, { side, index });
            setPicking(false);
          }}
        />
      )}
    </Dialog>
  );
}

function ActionPicker({
  layout,
  onClose,
  onPick,
}: {
  layout: ToolbarRecord;
  onClose(): void;
  onPick(entry: string): void;
}) {
  const [query, setQuery] = useState("");
  const entries = useMemo(() => pickerEntries(layout, listActions(), (w) => text(w.titleKey), query), [layout, query]);
  return (
    <Dialog title={text("mainToolbar.searchActions")} onClose={onClose} className="frame-picker">
      <input
        className="tk-input"
        type="search"
        aria-label={text("mainToolbar.searchActions")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <ul className="frame-picker-list">
        {entries.length === 0 && <li className="tk-empty">{text("mainToolbar.noMatches")}</li>}
        {entries.map((e) => (
          <li key={e.entry}>
            <button type="button" className="tk-row" onClick={() => onPick(e.entry)}>
              <span className="tk-row-body">{e.title}</span>
              {e.widget && <span className="tk-caption">{text("mainToolbar.widget")}</span>}
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
