// The "Git Branches" popup: a search over the actions and the branches and tags of the window's
// repositories; a branch's menu opens on a click, Enter or a right click.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { ContextMenu, IconButton, SearchBox, useFocusLayer, type MenuEntry } from "../../components";
import { useRead } from "../../floor/useLoad";
import { text, useCurrentLanguage } from "../../i18n";
import { Store, useStore } from "../../state";
import { openCommitSurface } from "../commit/surface";
import { repoName } from "../log/model";
import { fetchAll, openPushDialog, openUpdateProject } from "../remote";
import { vcsState } from "../state";
import { branchMenu, type BranchTarget } from "./menus";
import { branchDialog, branchesOf, currentRepo, openNewBranch, tagsOf } from "./ops";
import { buildRows, sameHead, type PopupRow, type RefRow, type RepoRefs } from "./popupModel";
import {
  prefsVersion,
  readFavorites,
  readPopupOptions,
  readRecents,
  setPopupOption,
  toggleFavorites,
  type PopupOptions,
} from "./prefs";
import { matchName, type Ranges } from "./search";

const branchesPopup = new Store<{ open: boolean; at: { x: number; y: number } }>({
  open: false,
  at: { x: 0, y: 0 },
});

// Under the element that opened it, else under the title bar's branch widget.
export function openPopup(anchor?: Element | null): void {
  const el = anchor ?? document.querySelector("[data-entry='vcs.branch']");
  const r = el?.getBoundingClientRect();
  branchesPopup.set({ open: true, at: r ? { x: r.left, y: r.bottom + 4 } : { x: 80, y: 40 } });
}

export function togglePopup(anchor: Element): void {
  if (branchesPopup.get().open) closePopup();
  else openPopup(anchor);
}

export function closePopup(): void {
  branchesPopup.update((p) => (p.open ? { ...p, open: false } : p));
}

function Highlighted({ label, ranges }: { label: string; ranges: Ranges }) {
  if (ranges.length === 0) return <>{label}</>;
  const parts: ReactNode[] = [];
  let at = 0;
  ranges.forEach(([a, b], i) => {
    if (a > at) parts.push(label.slice(at, a));
    parts.push(<mark key={i}>{label.slice(a, b)}</mark>);
    at = b;
  });
  if (at < label.length) parts.push(label.slice(at));
  return <>{parts}</>;
}

interface ActionRow {
  id: string;
  label: string;
  group: "sync" | "branch";
  run: () => void;
}

function useRepoRefs(open: boolean): RepoRefs[] | null {
  const vcs = useStore(vcsState);
  const [refs, setRefs] = useState<RepoRefs[] | null>(null);
  const rootsKey = vcs.roots.join("\u0000");
  // Read again after every refresh while open.
  useRead(
    () =>
      open
        ? Promise.all(
            vcs.roots.map(async (repo): Promise<RepoRefs> => {
              const [branches, tags] = await Promise.all([branchesOf(repo), tagsOf(repo)]);
              return { repo, name: repoName(repo), branches, tags, head: vcs.heads[repo]?.head ?? null };
            }),
          )
        : null,
    (r) => setRefs(r),
    () => {},
    [open, rootsKey, vcs.version],
  );
  return refs;
}

function sectionLabel(row: Extract<PopupRow, { kind: "section" }>): string {
  return text(row.label.key, { name: row.label.name ?? "" });
}

export function BranchesPopup() {
  useCurrentLanguage();
  const { open, at } = useStore(branchesPopup);
  const panel = useRef<HTMLDivElement>(null);
  // Closed any way, it gives the focus back at once to where it was.
  useFocusLayer(panel, open);
  const prefs = useStore(prefsVersion);
  const vcs = useStore(vcsState);
  const refs = useRepoRefs(open);
  const [query, setQuery] = useState("");
  const [toggled, setToggled] = useState<ReadonlySet<string>>(new Set());
  const [active, setActive] = useState(0);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; items: MenuEntry[] } | null>(null);
  const [optionsMenu, setOptionsMenu] = useState<{ x: number; y: number } | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const options: PopupOptions = readPopupOptions();
  const { groupByPrefix, showRecent, showTags } = options;

  useEffect(() => {
    if (!open) {
      setQuery("");
      setMenu(null);
      setActive(0);
    }
  }, [open]);

  const repo = currentRepo();
  const several = vcs.roots.length > 1;
  const common = refs !== null && sameHead(refs);
  const actions: ActionRow[] = [
    { id: "update", label: text("vcs.branch.updateProject"), group: "sync", run: () => openUpdateProject() },
    { id: "commit", label: text("vcs.branch.commit"), group: "sync", run: () => openCommitSurface() },
    { id: "push", label: text("vcs.branch.push"), group: "sync", run: () => openPushDialog(repo ? { repo } : {}) },
    {
      id: "newBranch",
      label: text("vcs.branch.newBranch"),
      group: "branch",
      run: () => openNewBranch({ repos: common ? vcs.roots : repo ? [repo] : [], start: null, from: null }),
    },
    {
      id: "checkoutRevision",
      label: text("vcs.branch.checkoutRevision"),
      group: "branch",
      run: () => repo && branchDialog.set({ kind: "checkoutRevision", repo }),
    },
  ];
  const shownActions = actions
    .map((a) => ({ ...a, ranges: matchName(a.label, query) }))
    .filter((a) => a.ranges !== null);

  const rows = useMemo(
    () =>
      refs === null
        ? []
        : buildRows({
            repos: refs,
            current: repo,
            query,
            options: { groupByPrefix, showRecent, showTags },
            favorites: readFavorites(vcs.root),
            recents: readRecents(vcs.root),
            toggled,
          }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- prefs: the favourites and recents read again as they change
    [refs, repo, query, groupByPrefix, showRecent, showTags, vcs.root, toggled, prefs],
  );

  useScrollActive(list, active);
  useOutsideClose(open, panel, () => menu === null && optionsMenu === null);
  if (!open) return null;

  const count = shownActions.length + rows.length;
  const toggle = (id: string) =>
    setToggled((t) => {
      const next = new Set(t);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const branchesOfRow = (row: RefRow) => refs?.find((r) => r.repo === row.repos[0])?.branches ?? [];
  const targetOf = (row: RefRow): BranchTarget => {
    if (row.repos.length > 1)
      return { kind: "common", repos: row.repos, name: row.name, remote: row.refKind === "remote" };
    if (row.refKind === "tag" || !row.branch) return { kind: "tag", repo: row.repos[0], name: row.name };
    return { kind: "branch", repo: row.repos[0], branch: row.branch, all: branchesOfRow(row) };
  };
  // A chosen entry closes the popup before it runs.
  const closingAll = (items: readonly MenuEntry[]): MenuEntry[] =>
    items.map((e) =>
      "separator" in e && e.separator
        ? e
        : {
            ...e,
            action: e.action && (() => (closePopup(), e.action!())),
            items: e.items ? closingAll(e.items) : undefined,
          },
    );
  const openMenu = (row: RefRow, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    setMenu({ at: { x: r.left + 24, y: r.bottom }, items: closingAll(branchMenu(targetOf(row))) });
  };
  const activate = (index: number, el: HTMLElement | null) => {
    if (index < shownActions.length) {
      closePopup();
      shownActions[index].run();
      return;
    }
    const row = rows[index - shownActions.length];
    if (!row) return;
    if (row.kind === "ref") {
      if (el) openMenu(row, el);
    } else toggle(row.id);
  };
  const rowEl = (i: number) => list.current?.querySelector<HTMLElement>(`[data-row="${i}"]`) ?? null;
  const onKeyDown = (e: KeyboardEvent) => {
    if (count === 0) return;
    if (e.key === "ArrowDown") setActive((i) => (i + 1) % count);
    else if (e.key === "ArrowUp") setActive((i) => (i - 1 + count) % count);
    else if (e.key === "Enter") activate(Math.min(active, count - 1), rowEl(Math.min(active, count - 1)));
    else return;
    e.preventDefault();
  };
  const optionEntries: MenuEntry[] = [
    {
      label: text("vcs.branch.groupByPrefix"),
      checked: options.groupByPrefix,
      action: () => setPopupOption("groupByPrefix", !options.groupByPrefix),
    },
    {
      label: text("vcs.branch.showRecent"),
      checked: options.showRecent,
      action: () => setPopupOption("showRecent", !options.showRecent),
    },
    {
      label: text("vcs.branch.showTags"),
      checked: options.showTags,
      action: () => setPopupOption("showTags", !options.showTags),
    },
  ];

  const refLine = (row: RefRow, index: number) => (
    <RefLine
      key={row.id}
      row={row}
      index={index}
      active={index === active}
      onHover={() => setActive(index)}
      onOpen={(el) => openMenu(row, el)}
      onMenu={(at) => setMenu({ at, items: closingAll(branchMenu(targetOf(row))) })}
      onStar={() => toggleFavorites(vcs.root, branchesOfRow(row), [row.name])}
    />
  );

  const body: ReactNode[] = [];
  shownActions.forEach((a, i) => {
    if (i > 0 && shownActions[i - 1].group !== a.group)
      body.push(<div key={`sep-${a.id}`} role="separator" className="vcs-branch-separator" />);
    body.push(
      <div
        key={a.id}
        data-row={i}
        role="option"
        aria-selected={i === active}
        className="vcs-branch-row vcs-branch-action"
        onMouseMove={() => setActive(i)}
        onClick={() => activate(i, null)}
      >
        <Highlighted label={a.label} ranges={a.ranges!} />
      </div>,
    );
  });
  rows.forEach((row, j) => {
    const index = shownActions.length + j;
    if (row.kind === "ref") body.push(refLine(row, index));
    else
      body.push(
        <div
          key={row.id}
          data-row={index}
          role="option"
          aria-selected={index === active}
          aria-expanded={row.expanded}
          className={row.kind === "section" ? "vcs-branch-row vcs-branch-section" : "vcs-branch-row vcs-branch-folder"}
          style={
            row.kind === "folder"
              ? { paddingInlineStart: `calc(${row.level} * var(--tk-vcs-branch-indent))` }
              : undefined
          }
          onMouseMove={() => setActive(index)}
          onClick={() => toggle(row.id)}
        >
          <span className={row.expanded ? "vcs-branch-chevron is-open" : "vcs-branch-chevron"} aria-hidden="true">
            ›
          </span>
          {row.kind === "section" && row.colour !== null && (
            <span className={`vcs-branch-repo-mark vcs-branch-repo-${row.colour}`} aria-hidden="true" />
          )}
          {row.kind === "section" ? sectionLabel(row) : row.label}
        </div>,
      );
  });
  const noRefs = refs !== null && !rows.some((r) => r.kind === "ref") && query.trim() !== "";

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label={text("vcs.branch.popup")}
      className={(refs?.length ?? 0) > 1 ? "vcs-branches-popup is-wide" : "vcs-branches-popup"}
      style={{ left: `${Math.max(8, Math.min(at.x, window.innerWidth - 448))}px`, top: `${at.y}px` }}
      onKeyDown={(e) => {
        if (e.key === "Escape" && menu === null && optionsMenu === null) {
          e.preventDefault();
          closePopup();
        }
      }}
    >
      <div className="vcs-branch-popup-bar">
        <SearchBox
          autoFocus
          label={text(several ? "vcs.branch.searchAll" : "vcs.branch.search")}
          value={query}
          onChange={(v) => {
            setQuery(v);
            setActive(0);
          }}
          onKeyDown={onKeyDown}
        />
        <IconButton
          icon="refresh"
          size="sm"
          label={text("vcs.branch.fetch")}
          onClick={() => void fetchAll()}
          disabled={vcs.remoteBusy !== null}
        />
        <IconButton
          icon="gear"
          size="sm"
          label={text("vcs.branch.optionsMenu")}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setOptionsMenu({ x: r.left, y: r.bottom });
          }}
        />
      </div>
      <div
        ref={list}
        role="listbox"
        aria-label={text(several ? "vcs.branch.reposAndBranches" : "vcs.branch.branches")}
        className="vcs-branch-list"
        onKeyDown={onKeyDown}
        tabIndex={-1}
      >
        {body}
        {refs === null && <div className="vcs-branch-empty">{text("vcs.loading")}</div>}
        {noRefs && (
          <div className="vcs-branch-empty">{text(several ? "vcs.branch.noMatchingAll" : "vcs.branch.noMatching")}</div>
        )}
      </div>
      {menu && <ContextMenu at={menu.at} items={menu.items} anchor={list.current} onClose={() => setMenu(null)} />}
      {optionsMenu && (
        <ContextMenu
          at={optionsMenu}
          items={optionEntries}
          anchor={panel.current}
          onClose={() => setOptionsMenu(null)}
        />
      )}
    </div>
  );
}

// One branch or tag of the popup: its favourite star, name, ahead and behind counts and upstream.
function RefLine({
  row,
  index,
  active,
  onHover,
  onOpen,
  onMenu,
  onStar,
}: {
  row: RefRow;
  index: number;
  active: boolean;
  onHover: () => void;
  onOpen: (el: HTMLElement) => void;
  onMenu: (at: { x: number; y: number }) => void;
  onStar: () => void;
}) {
  const b = row.branch;
  const favoriteLabel = text(row.favorite ? "vcs.branch.removeFavorite" : "vcs.branch.addFavorite");
  return (
    <div
      data-row={index}
      role="option"
      aria-selected={active}
      aria-label={row.name}
      className={row.current ? "vcs-branch-row is-current" : "vcs-branch-row"}
      style={{ paddingInlineStart: `calc(${row.level} * var(--tk-vcs-branch-indent))` }}
      onMouseMove={onHover}
      onClick={(e) => onOpen(e.currentTarget)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {row.refKind !== "tag" && b && (
        <IconButton
          icon="check"
          size="sm"
          className={row.favorite ? "vcs-branch-star is-on" : "vcs-branch-star"}
          label={favoriteLabel}
          tabIndex={-1}
          onClick={(e) => {
            e.stopPropagation();
            onStar();
          }}
        />
      )}
      <span className="vcs-branch-name">
        <Highlighted label={row.label} ranges={row.ranges} />
      </span>
      {row.current && <span className="vcs-branch-current">{text("vcs.branch.current")}</span>}
      {b && b.behind > 0 && (
        <span className="vcs-branch-count is-incoming" title={text("vcs.branch.incomingCommits")}>
          ↓{b.behind}
        </span>
      )}
      {b && b.ahead > 0 && (
        <span className="vcs-branch-count is-outgoing" title={text("vcs.branch.outgoingCommits")}>
          ↑{b.ahead}
        </span>
      )}
      {b?.upstream && <span className="vcs-branch-upstream">{b.upstream}</span>}
    </div>
  );
}

// A press outside the popup (and outside its menus) closes it.
function useOutsideClose(open: boolean, panel: RefObject<HTMLDivElement | null>, noMenu: () => boolean) {
  const check = useRef(noMenu);
  check.current = noMenu;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      // The widget's own click toggles the popup.
      if (!target || panel.current?.contains(target) || target.closest(".context-menu-host, [data-branch-widget]"))
        return;
      if (check.current()) closePopup();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open, panel]);
}

function useScrollActive(list: RefObject<HTMLDivElement | null>, active: number) {
  useEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-row="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [list, active]);
}
