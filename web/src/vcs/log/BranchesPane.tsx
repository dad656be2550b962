// The branches pane beside the log: HEAD, local and remote branches folded at "/", and tags; a
// double click or Enter filters the log by the selected refs.
import { useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { ContextMenu, IconButton, TreeRow, type MenuEntry } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { branchMenu } from "../branches/menus";
import { isFavorite, prefsVersion, readFavorites } from "../branches/prefs";
import { vcsState } from "../state";
import { loadRefs, logRefs, openBranchTab, setLogOption, type BranchRecord, type LogModel } from "./logStore";
import { repoName } from "./model";
import { navigateToRefs, refId, selectRefs, toggleFavoriteRefs, useSelectedRefs, type LogRef } from "./selection";

// The branch menu's own favourite entry repeats the pane's.
function isFavoriteToggle(e: MenuEntry): boolean {
  return (
    !("separator" in e && e.separator) &&
    (e.label === text("vcs.branch.addFavorite") || e.label === text("vcs.branch.removeFavorite"))
  );
}

// Names sorted descending with numbers compared as numbers: newest-looking tags first.
/** @testOnly */
export function sortTags(tags: readonly string[]): string[] {
  return [...tags].sort((a, b) => b.localeCompare(a, undefined, { numeric: true }));
}

interface Folder {
  folders: Map<string, Folder>;
  leaves: BranchRecord[];
}

function fold(branches: readonly BranchRecord[], strip: (n: string) => string): Folder {
  const root: Folder = { folders: new Map(), leaves: [] };
  for (const b of branches) {
    const parts = strip(b.name).split("/");
    let at = root;
    for (const p of parts.slice(0, -1)) {
      if (!at.folders.has(p)) at.folders.set(p, { folders: new Map(), leaves: [] });
      at = at.folders.get(p)!;
    }
    at.leaves.push(b);
  }
  return root;
}

type Ref = LogRef;

export function BranchesPane({ model }: { model: LogModel }) {
  const refs = useStore(logRefs);
  const vcs = useStore(vcsState);
  const [query, setQuery] = useState("");
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const selected = useSelectedRefs(model);
  const setSelected = (refs: readonly Ref[] | ((s: readonly Ref[]) => readonly Ref[])) => selectRefs(model, refs);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  // Only a scroll of the tree closes its menu, not the log loading beside it.
  const tree = useRef<HTMLDivElement>(null);
  useStore(prefsVersion);
  const favorites = readFavorites(vcs.root);
  const several = vcs.roots.length > 1;
  const q = query.trim().toLowerCase();
  const match = (name: string) => q === "" || name.toLowerCase().includes(q);
  const isOpen = (id: string) => q !== "" || !collapsed.has(id);
  const toggle = (id: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const navigate = (refsToUse: readonly Ref[] = selected) => navigateToRefs(model, refsToUse);
  const pick = (r: Ref, e: MouseEvent | KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey)
      setSelected((s) => (s.some((x) => refId(x) === refId(r)) ? s.filter((x) => refId(x) !== refId(r)) : [...s, r]));
    else setSelected([r]);
  };
  const isSelected = (r: Ref) => selected.some((x) => refId(x) === refId(r));
  const branchOf = (r: Ref) => refs.byRepo[r.repo]?.branches.find((b) => b.name === r.name);
  const toggleFavorite = () => toggleFavoriteRefs(selected);
  const selectedFavorite =
    selected.length > 0 &&
    selected.every((r) => {
      const b = branchOf(r);
      return b ? isFavorite(favorites, b) : false;
    });

  const leaf = (repo: string, name: string, label: ReactNode, level: number, detail?: ReactNode, key?: string) => {
    const r = { repo, name };
    return (
      <TreeRow
        key={key ?? refId(r)}
        level={level}
        label={label}
        // A label the pane's width cuts short shows whole in its tooltip.
        title={typeof label === "string" ? label : name}
        detail={detail}
        selected={isSelected(r)}
        tabIndex={-1}
        onClick={(e) => pick(r, e)}
        onDoubleClick={() => navigate([r])}
        onKeyDown={(e) => {
          if (e.key === "Enter") navigate(isSelected(r) ? selected : [r]);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          if (!isSelected(r)) setSelected([r]);
          setMenu({ x: e.clientX, y: e.clientY });
        }}
      />
    );
  };

  const branchDetail = (b: BranchRecord) => (
    <>
      {b.current && <span className="vcs-log-current">{text("vcs.log.current")}</span>}
      {b.behind > 0 && <span>{text("vcs.log.behind", { n: b.behind })}</span>}
      {b.ahead > 0 && <span>{text("vcs.log.ahead", { n: b.ahead })}</span>}
    </>
  );

  const renderFolder = (
    repo: string,
    folder: Folder,
    level: number,
    path: string,
    strip: (n: string) => string,
  ): ReactNode[] => {
    const out: ReactNode[] = [];
    const leaves = folder.leaves.filter((b) => match(b.name));
    const byName = (a: BranchRecord, b: BranchRecord) => a.name.localeCompare(b.name);
    const first = leaves.filter((b) => b.current).sort(byName);
    const favs = leaves.filter((b) => !b.current && isFavorite(favorites, b)).sort(byName);
    const rest = leaves.filter((b) => !b.current && !isFavorite(favorites, b)).sort(byName);
    const item = (b: BranchRecord) => leaf(repo, b.name, strip(b.name).split("/").pop(), level, branchDetail(b));
    out.push(...first.map(item), ...favs.map(item));
    for (const [name, sub] of [...folder.folders.entries()].sort(([a], [b]) => a.localeCompare(b))) {
      const id = `${path}/${name}`;
      const inner = isOpen(id) ? renderFolder(repo, sub, level + 1, id, strip) : [];
      const hasMatch = q === "" || inner.length > 0;
      if (!hasMatch) continue;
      out.push(
        <TreeRow
          key={id}
          level={level}
          label={name}
          title={name}
          icon="folder"
          expandable
          expanded={isOpen(id)}
          onToggle={() => toggle(id)}
          toggleLabel={name}
        />,
        ...inner,
      );
    }
    out.push(...rest.map(item));
    return out;
  };

  const groups = useMemo(() => vcs.roots.filter((r) => refs.byRepo[r]), [vcs.roots, refs]);
  const rows: ReactNode[] = [];
  if (groups.length > 0 && match("HEAD"))
    rows.push(leaf(vcs.repo ?? groups[0], "HEAD", text("vcs.log.headCurrent"), 1, undefined, "HEAD"));
  const group = (id: string, label: string, body: (repo: string, level: number) => ReactNode[]) => {
    const children: ReactNode[] = [];
    for (const repo of groups) {
      if (several) {
        const rid = `${id}:${repo}`;
        const all = body(repo, 3);
        // A repository with nothing in the group is left out of it.
        if (all.length === 0) continue;
        const inner = isOpen(rid) ? all : [];
        children.push(
          <TreeRow
            key={rid}
            level={2}
            label={repoName(repo)}
            icon="project"
            expandable
            expanded={isOpen(rid)}
            onToggle={() => toggle(rid)}
            toggleLabel={repoName(repo)}
          />,
          ...inner,
        );
      } else children.push(...body(repo, 2));
    }
    if (q !== "" && children.length === 0) return;
    rows.push(
      <TreeRow
        key={id}
        level={1}
        label={label}
        expandable
        expanded={isOpen(id)}
        onToggle={() => toggle(id)}
        toggleLabel={label}
      />,
    );
    if (isOpen(id)) rows.push(...children);
  };
  group("local", text("vcs.log.local"), (repo, level) =>
    renderFolder(
      repo,
      fold(
        refs.byRepo[repo].branches.filter((b) => !b.remote),
        (n) => n,
      ),
      level,
      `local:${repo}`,
      (n) => n,
    ),
  );
  group("remote", text("vcs.log.remote"), (repo, level) => {
    const remotes = refs.byRepo[repo].branches.filter((b) => b.remote && !b.name.endsWith("/HEAD"));
    const byRemote = new Map<string, BranchRecord[]>();
    for (const b of remotes) {
      const r = b.name.split("/")[0];
      byRemote.set(r, [...(byRemote.get(r) ?? []), b]);
    }
    const out: ReactNode[] = [];
    for (const [remote, list] of [...byRemote.entries()].sort(([a], [b]) => a.localeCompare(b))) {
      const id = `remote:${repo}:${remote}`;
      const strip = (n: string) => n.slice(remote.length + 1);
      const inner = isOpen(id) ? renderFolder(repo, fold(list, strip), level + 1, id, strip) : [];
      if (q !== "" && inner.length === 0) continue;
      out.push(
        <TreeRow
          key={id}
          level={level}
          label={remote}
          icon="folder"
          expandable
          expanded={isOpen(id)}
          onToggle={() => toggle(id)}
          toggleLabel={remote}
        />,
        ...inner,
      );
    }
    return out;
  });
  group("tags", text("vcs.log.tags"), (repo, level) =>
    sortTags(refs.byRepo[repo].tags)
      .filter(match)
      .map((t) => leaf(repo, t, t, level)),
  );

  // One branch or tag also gets its branch menu.
  const one = selected.length === 1 && selected[0].name !== "HEAD" ? selected[0] : null;
  const oneBranch = one ? branchOf(one) : undefined;
  const refMenu: MenuEntry[] = !one
    ? []
    : oneBranch
      ? branchMenu({ kind: "branch", repo: one.repo, branch: oneBranch, all: refs.byRepo[one.repo]?.branches ?? [] })
      : refs.byRepo[one.repo]?.tags.includes(one.name)
        ? branchMenu({ kind: "tag", repo: one.repo, name: one.name })
        : [];
  const menuItems: MenuEntry[] = [
    { label: text("vcs.log.navigate"), action: () => navigate() },
    {
      label: text("vcs.log.showGitLog"),
      disabled: selected.length !== 1,
      action: () => selected[0] && openBranchTab(selected[0].name, selected[0].repo),
    },
    {
      label: text(selectedFavorite ? "vcs.log.removeFavorite" : "vcs.log.addFavorite"),
      action: toggleFavorite,
      disabled: !selected.some((r) => branchOf(r)),
    },
    ...(refMenu.length > 0 ? [{ separator: true } as const, ...refMenu.filter((e) => !isFavoriteToggle(e))] : []),
  ];

  const onTreeKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") navigate();
  };

  return (
    <div className="vcs-log-branches">
      <div className="vcs-log-strip" role="toolbar" aria-label={text("vcs.log.branches")}>
        <IconButton
          icon="hide"
          size="sm"
          label={text("vcs.log.hideBranches")}
          onClick={() => setLogOption("showBranches", false)}
        />
        <IconButton
          icon="locate"
          size="sm"
          label={text("vcs.log.navigate")}
          onClick={() => navigate()}
          disabled={selected.length === 0}
        />
        <IconButton
          icon="check"
          size="sm"
          label={text(selectedFavorite ? "vcs.log.removeFavorite" : "vcs.log.addFavorite")}
          onClick={toggleFavorite}
          disabled={!selected.some((r) => branchOf(r))}
        />
        <IconButton icon="refresh" size="sm" label={text("vcs.log.refresh")} onClick={() => void loadRefs()} />
      </div>
      <input
        className="tk-input"
        type="search"
        aria-label={text("vcs.log.filterBranchesAndTags")}
        placeholder={text("vcs.log.branchOrTag")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      <div
        ref={tree}
        role="tree"
        aria-label={text("vcs.log.branches")}
        className="vcs-log-branch-tree"
        tabIndex={0}
        onKeyDown={onTreeKey}
      >
        {rows}
      </div>
      {menu && <ContextMenu at={menu} items={menuItems} anchor={tree.current} onClose={() => setMenu(null)} />}
    </div>
  );
}
