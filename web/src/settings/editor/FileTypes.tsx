// "Recognized File Types": the languages with their file name and hashbang patterns, edited into
// `files.fileTypes` (added patterns, built-in ones taken away, interpreters).
import { useMemo, useState } from "react";
import { Alert, Badge, Button, IconButton, Input } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { label } from "../options";
import { K } from "./controls";
import { useEditorLanguages } from "./languages";
import {
  addPattern,
  mapOrNone,
  readFileTypes,
  removePattern,
  setHashbangs,
  shownPatterns,
  type FileTypes as Types,
} from "./rules";

const KEY = "files.fileTypes";

function AddField({
  labelKey,
  placeholderKey,
  onAdd,
}: {
  labelKey: string;
  placeholderKey: string;
  onAdd: (typed: string) => void;
}) {
  const [typed, setTyped] = useState("");
  const add = () => {
    if (typed.trim() === "") return;
    onAdd(typed.trim());
    setTyped("");
  };
  return (
    <span className="tk-set-line">
      <Input
        aria-label={text(labelKey)}
        placeholder={text(placeholderKey)}
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            add();
          }
        }}
      />
      <Button onClick={add} disabled={typed.trim() === ""}>
        {text(labelKey)}
      </Button>
    </span>
  );
}

function ItemList({
  label: name,
  items,
  onRemove,
}: {
  label: string;
  items: readonly string[];
  onRemove: (item: string) => void;
}) {
  return (
    <ul className="tk-set-items" aria-label={name}>
      {items.map((item) => (
        <li key={item}>
          <code>{item}</code>
          <IconButton
            icon="close"
            size="sm"
            label={text(K("files.removePattern"), { pattern: item })}
            onClick={() => onRemove(item)}
          />
        </li>
      ))}
    </ul>
  );
}

export function FileTypesTable() {
  const page = useSettingsPage();
  const { all, error } = useEditorLanguages();
  const languages = useMemo(
    () => [...all].sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" })),
    [all],
  );
  const types: Types = readFileTypes(page.value(KEY));
  const [filter, setFilter] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const f = filter.trim().toLowerCase();
  const shown = languages.filter(
    (l) =>
      f === "" || l.name.toLowerCase().includes(f) || shownPatterns(l, types).some((p) => p.toLowerCase().includes(f)),
  );
  const selected = languages.find((l) => l.id === selectedId) ?? shown[0] ?? null;
  const write = (next: Types) => page.set(KEY, mapOrNone(next));

  if (error) return <Alert tone="error">{text(K("codeStyle.languagesUnreadable"), { error })}</Alert>;
  return (
    <div className="tk-set-row tk-set-filetypes" data-setting-keys={KEY}>
      <span className="tk-label">{label(K("files.recognized"))}</span>
      <div className="tk-set-filetypes-body">
        <div className="tk-set-filetypes-list">
          <span className="tk-label">{label(K("files.fileType"))}</span>
          <Input
            aria-label={text(K("files.filter"))}
            placeholder={text(K("files.filter"))}
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
          <ul role="listbox" aria-label={text(K("files.recognized"))}>
            {shown.map((l) => (
              <li
                key={l.id}
                role="option"
                aria-selected={l.id === selected?.id}
                tabIndex={0}
                onClick={() => setSelectedId(l.id)}
                onKeyDown={(e) => e.key === "Enter" && setSelectedId(l.id)}
              >
                {l.name}
                {types[l.id] && <Badge>{text(K("files.modified"))}</Badge>}
              </li>
            ))}
          </ul>
        </div>
        {selected && (
          <div className="tk-set-filetypes-detail" aria-label={selected.name}>
            <p className="tk-set-row">
              <span className="tk-label">{label(K("files.language"))}</span> {selected.name}
            </p>
            <span className="tk-label">{label(K("files.patterns"))}</span>
            <ItemList
              label={text(K("ui.fileNamePatternsOf"), { name: selected.name })}
              items={shownPatterns(selected, types)}
              onRemove={(p) => write(removePattern(types, selected, p))}
            />
            <AddField
              labelKey={K("files.addPattern")}
              placeholderKey={K("ui.extPlaceholder")}
              onAdd={(p) => write(addPattern(types, selected, all, p))}
            />
            <div className="tk-field-hint tk-set-hint">{label(K("files.patternsHint"))}</div>
            <span className="tk-label">{label(K("files.hashbangs"))}</span>
            <ItemList
              label={text(K("ui.hashbangPatternsOf"), { name: selected.name })}
              items={types[selected.id]?.hashbangs ?? []}
              onRemove={(h) =>
                write(
                  setHashbangs(
                    types,
                    selected.id,
                    (types[selected.id]?.hashbangs ?? []).filter((x) => x !== h),
                  ),
                )
              }
            />
            <AddField
              labelKey={K("files.addHashbang")}
              placeholderKey={K("ui.interpreter")}
              onAdd={(h) => {
                const now = types[selected.id]?.hashbangs ?? [];
                if (!now.includes(h)) write(setHashbangs(types, selected.id, [...now, h]));
              }}
            />
            <div className="tk-field-hint tk-set-hint">{label(K("files.hashbangsHint"))}</div>
            {selected.firstLine && (
              <p className="tk-hint">
                {text(K("files.firstLine"))} <code>{selected.firstLine}</code>
              </p>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
