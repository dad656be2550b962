// The "Keymap" page of the settings window: the keymap in use and the user's copies of keymaps, every
// action's shortcuts with search by name or by keystroke, the shortcut recorder with its conflicts.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import {
  Button,
  Checkbox,
  ContextMenu,
  Dialog,
  IconButton,
  Input,
  SearchBox,
  Select,
  type MenuEntry,
} from "../components";
import { useSettingsPage } from "../floor/settingsPages";
import { lookup, text } from "../i18n";
import { settingsDialog } from "../settings/dialog";
import { useStore } from "../state";
import { displayChord, mouseShortcutOf, strokeOfEvent } from "./chords";
import {
  BUILTIN_IDS,
  conflictsOf,
  copyName,
  customIdFor,
  customKeymaps,
  draftOf,
  rebaseOverrides,
  saveDraft,
  selectedKeymap,
  shortcutsOf,
  withShortcuts,
  type Conflict,
  type Draft,
  type ListedAction,
} from "./pageModel";
import { usePageActions } from "./pageActions";
import { groupKey, groupTree, type GroupNode } from "./groups";
import { builtinKeymap, defaultKeymapId } from "./presets";
import type { KeymapSettings } from "./resolve";
import { platform } from "./store";
import "./keymap.css";

const k = (key: string, params?: Record<string, unknown>) => text(`settings.keymap.${key}`, params);
const builtinName = (id: string) => text(builtinKeymap(id)!.nameKey);

// A title matches as one substring, or as characters each at a word start or right after the last.
/** @testOnly */
export function titleMatches(title: string, query: string): boolean {
  const t = title.toLowerCase();
  const q = query.toLowerCase().trim();
  if (q === "" || t.includes(q)) return true;
  let at = 0;
  let last = -2;
  for (const ch of q) {
    if (ch === " ") continue;
    let found = -1;
    for (let i = at; i < t.length; i++) {
      const start =
        i === 0 || /[\s_\-./\\:]/.test(title[i - 1]) || (/[a-z]/.test(title[i - 1]) && /[A-Z]/.test(title[i]));
      if (t[i] === ch && (start || i === last + 1)) {
        found = i;
        break;
      }
    }
    if (found < 0) return false;
    last = found;
    at = found + 1;
  }
  return true;
}

function Caps({ chords }: { chords: string[] }) {
  return (
    <span className="tk-keymap-caps">
      {chords.map((c) => (
        <kbd key={c} className="tk-keymap-cap">
          {displayChord(c, platform)}
        </kbd>
      ))}
    </span>
  );
}

// Records one stroke as pressed, Tab and Escape included.
function StrokeField({ label, value, onChange }: { label: string; value: string; onChange: (s: string) => void }) {
  const onKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    const s = strokeOfEvent(e.nativeEvent);
    if (s) onChange(s);
  };
  return (
    <Input
      aria-label={label}
      readOnly
      value={value ? displayChord(value, platform) : ""}
      placeholder={k("pressShortcut")}
      onKeyDown={onKey}
    />
  );
}

function ConflictList({ conflicts, titleOf }: { conflicts: Conflict[]; titleOf: (id: string) => string }) {
  return (
    <ul className="tk-keymap-conflicts" aria-label={k("conflicts")}>
      {conflicts.map((c) => (
        <li key={`${c.action} ${c.chord}`}>
          {titleOf(c.action)} {c.prefix ? `(${k("chordPrefix")}) ` : ""}
          <kbd className="tk-keymap-cap">{displayChord(c.chord, platform)}</kbd>
        </li>
      ))}
    </ul>
  );
}

function Recorder({
  draft,
  action,
  actions,
  titleOf,
  mouse,
  onClose,
  onAdd,
}: {
  draft: Draft;
  action: string;
  // What a new shortcut can clash with.
  actions: readonly ListedAction[];
  titleOf: (id: string) => string;
  mouse?: boolean;
  onClose: () => void;
  onAdd: (chord: string, removeFrom: Conflict[]) => void;
}) {
  const [first, setFirst] = useState("");
  const [twoStrokes, setTwoStrokes] = useState(false);
  const [second, setSecond] = useState("");
  const [warning, setWarning] = useState(false);
  const chord = first ? (twoStrokes && second ? `${first} ${second}` : first) : "";
  const already = !!chord && shortcutsOf(draft, action).includes(chord);
  const conflicts = chord && !already ? conflictsOf(draft, action, chord, actions, titleOf) : [];
  const ok = () => (conflicts.length ? setWarning(true) : onAdd(chord, []));
  if (warning)
    return (
      <Dialog
        title={k("warning")}
        onClose={() => setWarning(false)}
        footer={
          <>
            <Button onClick={() => setWarning(false)}>{text("common.cancel")}</Button>
            <Button onClick={() => onAdd(chord, [])}>{k("leave")}</Button>
            <Button variant="primary" onClick={() => onAdd(chord, conflicts)}>
              {k("remove")}
            </Button>
          </>
        }
      >
        <p>{k("removeOthersQuestion")}</p>
        <ConflictList conflicts={conflicts} titleOf={titleOf} />
      </Dialog>
    );
  return (
    <Dialog
      title={k(mouse ? "mouseTitle" : "keyboardTitle", { action: titleOf(action) })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" disabled={!chord || already} onClick={ok}>
            {k("ok")}
          </Button>
        </>
      }
    >
      <div className="tk-keymap-recorder">
        {mouse ? (
          <>
            <span>{k("mouseLabel")}</span>
            <div
              className="tk-keymap-mousepad"
              role="button"
              tabIndex={0}
              aria-label={k("mousePad")}
              onContextMenu={(e) => e.preventDefault()}
              onMouseDown={(e) => {
                e.preventDefault();
                const c = mouseShortcutOf(e);
                if (c) setFirst(c);
              }}
            >
              {first ? displayChord(first, platform) : k("mousePad")}
            </div>
          </>
        ) : (
          <>
            <span>{k("firstStroke")}</span>
            <StrokeField label={k("firstStrokeLabel")} value={first} onChange={setFirst} />
            <Checkbox
              label={k("secondStroke")}
              checked={twoStrokes}
              onChange={(e) => setTwoStrokes(e.target.checked)}
            />
            {twoStrokes && <StrokeField label={k("secondStrokeLabel")} value={second} onChange={setSecond} />}
            <p className="tk-field-hint">{k("recordHint")}</p>
          </>
        )}
        <div>{k("conflicts")}</div>
        {!chord ? (
          <p>{k("pressShortcut")}</p>
        ) : already ? (
          <p>{k("already")}</p>
        ) : conflicts.length === 0 ? (
          <p>{k("noConflicts")}</p>
        ) : (
          <>
            <p>
              {displayChord(chord, platform)} {k("assignedTo")}
            </p>
            <ConflictList conflicts={conflicts} titleOf={titleOf} />
          </>
        )}
      </div>
    </Dialog>
  );
}

function NameDialog({
  title,
  initial,
  taken,
  onClose,
  onDone,
}: {
  title: string;
  initial: string;
  taken: ReadonlySet<string>;
  onClose: () => void;
  onDone: (name: string) => void;
}) {
  const [name, setName] = useState(initial);
  const error = name.trim() === "" ? k("nameEmpty") : taken.has(name.trim()) ? k("nameExists", { name }) : null;
  const done = () => error === null && onDone(name.trim());
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" disabled={error !== null} onClick={done}>
            {k("ok")}
          </Button>
        </>
      }
    >
      <label className="tk-label">
        {k("name")}
        <Input
          value={name}
          autoFocus
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && done()}
        />
      </label>
      {error && <p role="alert">{error}</p>}
    </Dialog>
  );
}

interface Row {
  id: string;
  label: string;
  chords: string[];
  category?: string;
}

const groupLabel = (name: string) => lookup(groupKey(name)) ?? name;

interface Folding {
  collapsed: ReadonlySet<string>;
  toggle: (path: string) => void;
}

function Group({ node, row, folding }: { node: GroupNode<Row>; row: (r: Row) => ReactNode; folding: Folding }) {
  const open = !folding.collapsed.has(node.path);
  return (
    <div role="listitem" className="tk-keymap-group">
      <button
        type="button"
        className="tk-keymap-group-name"
        aria-expanded={open}
        onClick={() => folding.toggle(node.path)}
        onKeyDown={(e) => {
          if ((e.key === "ArrowRight" && !open) || (e.key === "ArrowLeft" && open)) {
            e.preventDefault();
            folding.toggle(node.path);
          }
        }}
      >
        {groupLabel(node.name)}
      </button>
      {open && (
        <div role="list" aria-label={groupLabel(node.name)}>
          {node.groups.map((g) => (
            <Group key={g.path} node={g} row={row} folding={folding} />
          ))}
          {node.items.map((r) => (
            <div role="listitem" key={r.id}>
              {row(r)}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

// The actions as shown, top to bottom, inside the open groups.
function shownActions(nodes: GroupNode<Row>[], collapsed: ReadonlySet<string>): string[] {
  return nodes.flatMap((n) =>
    collapsed.has(n.path) ? [] : [...shownActions(n.groups, collapsed), ...n.items.map((r) => r.id)],
  );
}

function allPaths(nodes: GroupNode<Row>[]): string[] {
  return nodes.flatMap((n) => [n.path, ...allPaths(n.groups)]);
}

// The keymap chosen, the gear of the schemes' actions and how many actions the chosen one changes.
function SchemeLine({
  selected,
  customs,
  modified,
  onChoose,
  onModal,
  onRestore,
}: {
  selected: string;
  customs: ReturnType<typeof customKeymaps>;
  modified: number;
  onChoose: (id: string) => void;
  onModal: (kind: "duplicate" | "rename" | "delete") => void;
  onRestore: () => void;
}) {
  return (
    <div className="tk-set-line">
      <label className="tk-label">
        {k("label")}
        <Select value={selected} onChange={(e) => onChoose(e.target.value)}>
          {BUILTIN_IDS.map((id) => (
            <option key={id} value={id}>
              {builtinName(id)}
            </option>
          ))}
          {Object.entries(customs)
            .sort(([, a], [, b]) => a.name.localeCompare(b.name))
            .map(([id, c]) => (
              <option key={id} value={id}>
                {k("customOption", {
                  name: c.name,
                  parent: builtinKeymap(c.parent) ? builtinName(c.parent) : c.parent,
                })}
              </option>
            ))}
        </Select>
      </label>
      <SchemeMenu custom={!!customs[selected]} modified={modified} onModal={onModal} onRestore={onRestore} />
      {modified > 0 && (
        <span>{modified === 1 ? k("modifiedOne", { count: 1 }) : k("modifiedMany", { count: modified })}</span>
      )}
    </div>
  );
}

// The gear of the schemes' actions: Duplicate…, and Rename…, Restore Defaults and Delete where they
// apply. The gear takes the focus back when its menu closes, so a dialog it opened returns it there.
function SchemeMenu({
  custom,
  modified,
  onModal,
  onRestore,
}: {
  custom: boolean;
  modified: number;
  onModal: (kind: "duplicate" | "rename" | "delete") => void;
  onRestore: () => void;
}) {
  const gear = useRef<HTMLButtonElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const items: MenuEntry[] = [
    { label: k("duplicate"), action: () => onModal("duplicate") },
    ...(custom ? [{ label: k("rename"), action: () => onModal("rename") }] : []),
    ...(modified > 0 ? [{ label: k("restoreDefaults"), action: onRestore }] : []),
    ...(custom ? [{ label: k("delete"), danger: true, action: () => onModal("delete") }] : []),
  ];
  return (
    <>
      <IconButton
        ref={gear}
        icon="settings"
        label={k("schemeActions")}
        aria-haspopup="menu"
        aria-expanded={at !== null}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt({ x: r.left, y: r.bottom });
        }}
      />
      {at && (
        <ContextMenu
          at={at}
          anchor={gear.current}
          label={k("schemeActions")}
          items={items}
          onClose={() => {
            setAt(null);
            gear.current?.focus();
          }}
        />
      )}
    </>
  );
}

function DeleteKeymapDialog({ name, onClose, onDelete }: { name: string; onClose: () => void; onDelete: () => void }) {
  return (
    <Dialog
      title={k("deleteTitle")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="destructive" onClick={onDelete}>
            {k("delete")}
          </Button>
        </>
      }
    >
      <p>{k("deleteMessage", { name })}</p>
    </Dialog>
  );
}

type Modal =
  | { kind: "record"; action: string; mouse?: boolean }
  | { kind: "duplicate" }
  | { kind: "rename" }
  | { kind: "delete" }
  | null;

export function KeymapPage() {
  const page = useSettingsPage();
  const settings: KeymapSettings = {
    keymap: page.value("keymap", "global"),
    keymapOverrides: page.value("keymapOverrides", "global"),
    customKeymaps: page.value("customKeymaps", "global"),
  };
  const customs = customKeymaps(settings, platform);
  const selected = selectedKeymap(settings, platform);
  const draft = draftOf(settings, platform);
  const [query, setQuery] = useState("");
  const [byShortcut, setByShortcut] = useState(false);
  const [recorded, setRecorded] = useState("");
  const recordedAt = useRef(0);
  const [chosen, setChosen] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; action: string } | null>(null);
  const [modal, setModal] = useState<Modal>(null);
  const set = (key: string, value: unknown) => page.set(key, value, "global");

  const store = (next: Draft) => {
    for (const [key, value] of saveDraft(settings, platform, next)) set(key, value);
  };
  const names = new Set([...BUILTIN_IDS.map(builtinName), ...Object.values(customs).map((c) => c.name)]);
  const nameOf = (id: string) => (customs[id] ? customs[id].name : builtinName(id));

  // The owner window's actions, the plugins' commands among them (listed under Plugins).
  const listed = usePageActions();
  const titles = useMemo(() => new Map(listed.map((a) => [a.id, a.title])), [listed]);
  const titleOf = (id: string) => titles.get(id) ?? id;
  const rows = useMemo(
    () =>
      listed
        .map((a) => ({ ...a, label: a.title, chords: shortcutsOf(draft, a.id) }))
        .filter((d) => !d.hidden || d.chords.length > 0)
        .filter((d) =>
          byShortcut
            ? !recorded || d.chords.some((c) => c === recorded || c.split(" ")[0] === recorded)
            : titleMatches(d.label, query) || (query !== "" && d.id.toLowerCase().includes(query.toLowerCase())),
        ),
    [listed, draft, byShortcut, recorded, query],
  );

  // The settings window's search becomes the page's when it matches an action's title, and clearing
  // it clears the page's.
  const dialogQuery = useStore(settingsDialog).query;
  const followed = useRef<string | null>(null);
  useEffect(() => {
    const before = followed.current;
    followed.current = dialogQuery;
    if (dialogQuery.trim() === "") {
      if (before !== null && before.trim() !== "") setQuery("");
    } else if (listed.some((a) => titleMatches(a.title, dialogQuery))) setQuery(dialogQuery);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- listed: followed when the search changes, not when an action comes or goes
  }, [dialogQuery]);

  const choose = (id: string) => {
    if (customs[selected] || customs[id]) {
      set("keymap", id);
      return;
    }
    // Between built-in keymaps the overrides move along, less those the new keymap has itself.
    set("keymapOverrides", rebaseOverrides(draft.overrides, builtinKeymap(id)!));
    set("keymap", id);
  };

  const recordFilter = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.repeat) return;
    const s = strokeOfEvent(e.nativeEvent);
    if (!s) return;
    const now = e.timeStamp;
    setRecorded((r) => (r && !r.includes(" ") && now - recordedAt.current <= 1200 ? `${r} ${s}` : s));
    recordedAt.current = now;
  };

  const row = (r: Row) => (
    <button
      type="button"
      className="tk-keymap-row"
      aria-pressed={chosen === r.id}
      data-action={r.id}
      onClick={() => setChosen(r.id)}
      onDoubleClick={() => setModal({ kind: "record", action: r.id })}
      onContextMenu={(e) => {
        e.preventDefault();
        setChosen(r.id);
        setMenu({ at: { x: e.clientX, y: e.clientY }, action: r.id });
      }}
    >
      <span className={r.id in draft.overrides ? "tk-keymap-modified" : undefined}>{r.label}</span>
      <Caps chords={r.chords} />
    </button>
  );

  const tree = groupTree(rows);
  // While filtering every group is open; otherwise the user's collapsed ones stay shut.
  const filtering = byShortcut ? recorded !== "" : query.trim() !== "";
  const folding: Folding = {
    collapsed: filtering ? new Set() : collapsed,
    toggle: (path) =>
      setCollapsed((c) => {
        const next = new Set(c);
        if (!next.delete(path)) next.add(path);
        return next;
      }),
  };

  const removeShortcut = (action: string, chord: string) =>
    store(
      withShortcuts(
        draft,
        action,
        shortcutsOf(draft, action).filter((x) => x !== chord),
      ),
    );
  const resetShortcuts = (action: string) =>
    store(withShortcuts(draft, action, shortcutsOf({ ...draft, overrides: {} }, action)));
  const rowMenu = (action: string): MenuEntry[] => {
    const own = shortcutsOf(draft, action);
    return [
      { label: k("addKeyboard"), action: () => setModal({ kind: "record", action }) },
      { label: k("addMouse"), action: () => setModal({ kind: "record", action, mouse: true }) },
      { separator: true },
      ...(own.length === 0
        ? [{ label: k("remove"), disabled: true }]
        : own.map((c) => ({
            label: k("removeBinding", { binding: displayChord(c, platform) }),
            action: () => removeShortcut(action, c),
          }))),
      ...(action in draft.overrides ? [{ label: k("reset"), action: () => resetShortcuts(action) }] : []),
    ];
  };

  // ArrowDown and ArrowUp move the selection over the shown actions.
  const moveSelection = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const target = e.target instanceof HTMLElement ? e.target.dataset.action : undefined;
    if (!target) return;
    const shown = shownActions(tree, folding.collapsed);
    const next = shown[shown.indexOf(target) + (e.key === "ArrowDown" ? 1 : -1)];
    if (!next) return;
    e.preventDefault();
    setChosen(next);
    e.currentTarget.querySelector<HTMLElement>(`[data-action="${CSS.escape(next)}"]`)?.focus();
  };

  const modified = Object.keys(draft.overrides).length;
  const chosenRow = chosen ? listed.find((d) => d.id === chosen) : undefined;

  return (
    <div className="tk-keymap">
      <SchemeLine
        selected={selected}
        customs={customs}
        modified={modified}
        onChoose={choose}
        onModal={(kind) => setModal({ kind })}
        onRestore={() => store({ ...draft, overrides: {} })}
      />
      <div className="tk-set-line">
        {byShortcut ? (
          <>
            <Input
              aria-label={k("shortcutFilter")}
              readOnly
              placeholder={k("shortcutPlaceholder")}
              value={recorded ? displayChord(recorded, platform) : ""}
              onKeyDown={recordFilter}
            />
            <Button onClick={() => setRecorded("")}>{k("clear")}</Button>
          </>
        ) : (
          <SearchBox label={k("searchActions")} value={query} onChange={setQuery} />
        )}
        <Button
          aria-pressed={byShortcut}
          onClick={() => {
            setByShortcut(!byShortcut);
            setRecorded("");
          }}
        >
          {k("findByShortcut")}
        </Button>
        {(query || recorded) && (
          <Button
            onClick={() => {
              setQuery("");
              setRecorded("");
            }}
          >
            {k("clearFiltering")}
          </Button>
        )}
        <Button onClick={() => setCollapsed(new Set())}>{k("expandAll")}</Button>
        <Button onClick={() => setCollapsed(new Set(allPaths(tree)))}>{k("collapseAll")}</Button>
        <Button disabled={!chosen} onClick={() => chosen && setModal({ kind: "record", action: chosen })}>
          {k("addKeyboard")}
        </Button>
        <Button disabled={!chosen} onClick={() => chosen && setModal({ kind: "record", action: chosen, mouse: true })}>
          {k("addMouse")}
        </Button>
      </div>
      {chosenRow && (
        <div className="tk-set-line" role="group" aria-label={titleOf(chosenRow.id)}>
          {shortcutsOf(draft, chosenRow.id).length === 0 ? (
            <Button disabled>{k("remove")}</Button>
          ) : (
            shortcutsOf(draft, chosenRow.id).map((c) => (
              <Button key={c} onClick={() => removeShortcut(chosenRow.id, c)}>
                {k("removeBinding", { binding: displayChord(c, platform) })}
              </Button>
            ))
          )}
          {chosenRow.id in draft.overrides && (
            <Button onClick={() => resetShortcuts(chosenRow.id)}>{k("reset")}</Button>
          )}
        </div>
      )}
      <div className="tk-keymap-actions" role="list" aria-label={k("actions")} onKeyDown={moveSelection}>
        {rows.length === 0 && <div role="listitem">{k("empty")}</div>}
        {tree.map((g) => (
          <Group key={g.path} node={g} row={row} folding={folding} />
        ))}
      </div>
      {menu && <ContextMenu at={menu.at} items={rowMenu(menu.action)} onClose={() => setMenu(null)} />}
      {modal?.kind === "record" && (
        <Recorder
          draft={draft}
          action={modal.action}
          actions={listed}
          titleOf={titleOf}
          mouse={modal.mouse}
          onClose={() => setModal(null)}
          onAdd={(chord, removeFrom) => {
            let next = draft;
            for (const c of removeFrom)
              next = withShortcuts(
                next,
                c.action,
                shortcutsOf(next, c.action).filter((x) => x !== c.chord),
              );
            next = withShortcuts(next, modal.action, [...shortcutsOf(next, modal.action), chord]);
            store(next);
            setModal(null);
          }}
        />
      )}
      {modal?.kind === "duplicate" && (
        <NameDialog
          title={k("duplicateTitle")}
          initial={copyName(nameOf(selected), names, (name, n) =>
            n ? k("copyNameN", { name, n }) : k("copyName", { name }),
          )}
          taken={names}
          onClose={() => setModal(null)}
          onDone={(name) => {
            const id = customIdFor(name, new Set([...BUILTIN_IDS, ...Object.keys(customs)]));
            set("customKeymaps", { ...customs, [id]: { name, parent: draft.preset.id, overrides: draft.overrides } });
            set("keymap", id);
            setModal(null);
          }}
        />
      )}
      {modal?.kind === "rename" && customs[selected] && (
        <NameDialog
          title={k("renameTitle")}
          initial={customs[selected].name}
          taken={new Set([...names].filter((n) => n !== customs[selected].name))}
          onClose={() => setModal(null)}
          onDone={(name) => {
            set("customKeymaps", { ...customs, [selected]: { ...customs[selected], name } });
            setModal(null);
          }}
        />
      )}
      {modal?.kind === "delete" && customs[selected] && (
        <DeleteKeymapDialog
          name={customs[selected].name}
          onClose={() => setModal(null)}
          onDelete={() => {
            const parent = customs[selected].parent;
            const rest = { ...customs };
            delete rest[selected];
            set("customKeymaps", rest);
            set("keymap", builtinKeymap(parent) ? parent : defaultKeymapId(platform));
            setModal(null);
          }}
        />
      )}
    </div>
  );
}
