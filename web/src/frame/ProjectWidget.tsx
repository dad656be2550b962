// The project widget of the main toolbar: the window's project, and a popup with Open… and Clone
// Repository…, the other open projects and the recent ones. The popup has no search field: typing
// builds the query, shown at its top.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { ContextMenu, portalLayer, type MenuEntry } from "../components";
import { copyText } from "../floor/notifications";
import { openGovernanceDialog } from "../governance/store";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { projectReveal } from "../projects/api";
import { searchProjects, shownPath } from "../projects/match";
import { ProjectTile } from "../projects/ProjectTile";
import { projectsState } from "../projects/store";
import { shellState } from "../shell/store";
import { useStore } from "../state";
import { Highlighted, revealLabel } from "./Highlighted";
import { useForgetRecent } from "./forgetRecent";
import { openProjectRoot, pickAndOpen } from "./open";

interface Row {
  id: string;
  name: string;
  root: string;
  // An open project (another window shows it) or a recent one.
  open: boolean;
}

type Entry =
  | { kind: "action"; id: "open" | "clone"; label: string; run(): void }
  | { kind: "header"; label: string }
  | { kind: "project"; row: Row; name: number[]; path: number[] };

const selectable = (e: Entry) => e.kind !== "header";

// The popup's entries for a query: the two actions without one, then each group under its header.
/** @testOnly */
export function widgetEntries(
  current: string | null,
  listed: readonly { id: string; name: string; root?: string; open?: boolean }[],
  recent: readonly { id: string; name: string; root: string }[],
  query: string,
  home: string | null,
  actions: { open(): void; clone(): void },
): Entry[] {
  const open: Row[] = listed
    .filter((p) => p.open && p.id !== current && p.root)
    .map((p) => ({ id: p.id, name: p.name, root: p.root!, open: true }));
  const openIds = new Set(open.map((p) => p.id));
  const rest: Row[] = recent
    .filter((p) => p.id !== current && !openIds.has(p.id))
    .map((p) => ({ id: p.id, name: p.name, root: p.root, open: false }));
  const found = (rows: Row[]) =>
    searchProjects(
      query,
      rows,
      (r) => r.name,
      (r) => shownPath(r.root, home),
    ).map((m): Entry => ({ kind: "project", row: m.item, name: m.name, path: m.path }));
  const entries: Entry[] = [];
  if (query === "")
    entries.push(
      { kind: "action", id: "open", label: text("projectWidget.open"), run: actions.open },
      { kind: "action", id: "clone", label: text("projectWidget.clone"), run: actions.clone },
    );
  const openFound = found(open);
  if (openFound.length > 0) entries.push({ kind: "header", label: text("projectWidget.openProjects") }, ...openFound);
  const recentFound = found(rest);
  if (recentFound.length > 0)
    entries.push({ kind: "header", label: text("projectWidget.recentProjects") }, ...recentFound);
  return entries;
}

function next(entries: readonly Entry[], from: number, step: 1 | -1): number {
  const n = entries.length;
  for (let i = 1; i <= n; i++) {
    const at = (((from + step * i) % n) + n) % n;
    if (selectable(entries[at])) return at;
  }
  return from;
}

export function ProjectWidgetPopup({
  at,
  current,
  onClose,
}: {
  at: { x: number; y: number };
  current: string | null;
  onClose: () => void;
}) {
  const { listed, recent } = useStore(projectsState);
  const { home } = useStore(shellState);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(-1);
  const [notice, setNotice] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; row: Row } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const removal = useForgetRecent<Row>({
    onFailure: (e) => setNotice(errorText(e)),
    afterQuestion: () => box.current?.focus(),
  });
  const { hidden, removing } = removal;
  const close = useRef(onClose);
  close.current = onClose;

  const entries = useMemo(
    () =>
      widgetEntries(
        current,
        listed,
        recent.filter((p) => !hidden.has(p.id)),
        query,
        home ?? null,
        {
          open: () => {
            close.current();
            void pickAndOpen(false);
          },
          clone: () => {
            close.current();
            openGovernanceDialog({ kind: "fromRepository", welcome: false });
          },
        },
      ),
    [current, listed, recent, hidden, query, home],
  );
  const first = entries.findIndex(selectable);
  const shown = selected >= 0 && selected < entries.length && selectable(entries[selected]) ? selected : first;

  useEffect(() => box.current?.focus(), []);
  // A press outside closes the popup (its own row menu and question are not outside).
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (box.current?.contains(target) || target?.closest?.('[role="menu"], .dialog-backdrop')) return;
      close.current();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, []);

  const openRow = async (row: Row, newWindow = false) => {
    setNotice(null);
    const outcome = await openProjectRoot(row.root, { newWindow, welcome: false });
    if (outcome.ok || errorKind(outcome.error) === "projectLive") close.current();
    else setNotice(errorText(outcome.error));
  };

  const rowMenu = (row: Row): MenuEntry[] => {
    const reveal: MenuEntry = {
      label: revealLabel(text),
      action: () => void projectReveal(row.id).catch((e: unknown) => setNotice(errorText(e))),
    };
    const copy: MenuEntry = { label: text("welcome.row.copyPath"), action: () => copyText(row.root) };
    if (row.open) return [reveal, copy];
    return [
      { label: text("welcome.row.open"), action: () => void openRow(row) },
      { label: text("welcome.row.openInNewWindow"), action: () => void openRow(row, true) },
      reveal,
      copy,
      { separator: true },
      { label: text("welcome.row.remove"), danger: true, action: () => removal.ask(row) },
    ];
  };

  const run = (entry: Entry | undefined) => {
    if (entry?.kind === "action") entry.run();
    else if (entry?.kind === "project") void openRow(entry.row);
  };

  const onKey = (e: KeyboardEvent) => {
    if (menu || removing) return;
    const entry = entries[shown];
    const setQ = (q: string) => {
      setQuery(q);
      setSelected(-1);
    };
    const mod = e.metaKey || e.ctrlKey;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (query !== "") setQ("");
      else close.current();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (entries.length > 0) setSelected(next(entries, shown, e.key === "ArrowDown" ? 1 : -1));
    } else if (e.key === "Home" || e.key === "End") {
      e.preventDefault();
      const at = e.key === "Home" ? first : entries.length - 1 - [...entries].reverse().findIndex(selectable);
      setSelected(at);
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(entry);
    } else if (
      entry?.kind === "project" &&
      !entry.row.open &&
      (e.key === "Delete" || (e.key === "Backspace" && mod && query === ""))
    ) {
      e.preventDefault();
      removal.ask(entry.row);
    } else if (e.key === "Backspace") {
      e.preventDefault();
      setQ(mod ? "" : query.slice(0, -1));
    } else if (entry?.kind === "project" && (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey))) {
      e.preventDefault();
      const r = box.current?.querySelector('[aria-selected="true"]')?.getBoundingClientRect();
      setMenu({ at: { x: r?.left ?? at.x, y: r?.bottom ?? at.y }, row: entry.row });
    } else if (e.key.length === 1 && !mod && !e.altKey && !(query === "" && e.key === " ")) {
      e.preventDefault();
      setQ(query + e.key);
    }
  };

  // Drawn over the window, not inside the title bar: the bar's own context menu and drag stay out.
  return createPortal(
    <>
      <div
        ref={box}
        className="project-popup"
        role="listbox"
        aria-label={text("projectWidget.label")}
        tabIndex={-1}
        style={{ left: at.x, top: at.y }}
        onKeyDown={onKey}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
        }}
      >
        {query !== "" && (
          <div className="project-popup-query" aria-live="polite">
            {query}
          </div>
        )}
        {notice && (
          <div className="project-popup-notice" role="alert">
            {notice}
          </div>
        )}
        {query !== "" && !entries.some(selectable) && (
          <div className="project-popup-empty">{text("projectWidget.noMatches", { query })}</div>
        )}
        {entries.map((entry, i) =>
          entry.kind === "header" ? (
            <div key={`h-${entry.label}`} className="project-popup-header" role="presentation">
              {entry.label}
            </div>
          ) : (
            <div
              key={entry.kind === "action" ? entry.id : entry.row.id}
              role="option"
              aria-selected={i === shown}
              className={i === shown ? "project-popup-row project-popup-row--selected" : "project-popup-row"}
              onMouseEnter={() => setSelected(i)}
              onClick={() => run(entry)}
              onContextMenu={(e) => {
                if (entry.kind !== "project") return;
                e.preventDefault();
                setSelected(i);
                setMenu({ at: { x: e.clientX, y: e.clientY }, row: entry.row });
              }}
            >
              {entry.kind === "action" ? (
                entry.label
              ) : (
                <>
                  <ProjectTile name={entry.row.name} />
                  <span className="project-popup-text">
                    <span className="project-popup-name">
                      <Highlighted value={entry.row.name} at={entry.name} />
                    </span>
                    <span className="project-popup-path">
                      <Highlighted value={shownPath(entry.row.root, home ?? null)} at={entry.path} />
                    </span>
                  </span>
                </>
              )}
            </div>
          ),
        )}
      </div>
      {menu && (
        <ContextMenu
          at={menu.at}
          items={rowMenu(menu.row)}
          onClose={() => {
            setMenu(null);
            box.current?.focus();
          }}
        />
      )}
      {removal.question}
    </>,
    portalLayer(),
  );
}
