// The filter bar above the commit list: text, regex and case, the repository, branch, user, date and
// path filters, refresh, and the graph and view options.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Button, ContextMenu, IconButton, cx, type MenuEntry } from "../../components";
import { isSubsequence } from "../../floor/subsequence";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { vcsState } from "../state";
import { DateDialog, MultiChoiceDialog, TextDialog, dateLabel } from "./dialogs";
import { logOptions, logRefs, setLogOption, type LogModel } from "./logStore";
import { repoName, type LogFilters, type LogOptions } from "./model";

const TEXT_DELAY_MS = 300;
const DAY_MS = 24 * 3600 * 1000;

type Menu = { at: { x: number; y: number }; items: MenuEntry[] } | null;
type Dialog = "branches" | "users" | "dates" | "path" | null;

function below(el: HTMLElement) {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.bottom + 2 };
}

function FilterButton({
  label,
  value,
  onOpen,
  onClear,
}: {
  label: string;
  value: string | null;
  onOpen: (el: HTMLElement) => void;
  onClear: () => void;
}) {
  return (
    <span className={cx("vcs-log-filter", value !== null && "is-active")}>
      <button
        type="button"
        className="tk-btn tk-btn--ghost tk-btn--sm"
        aria-haspopup="menu"
        onClick={(e) => onOpen(e.currentTarget)}
      >
        {value !== null ? `${label}: ${value}` : label}
      </button>
      {value !== null && (
        <IconButton icon="close" size="sm" label={text("vcs.log.clearFilter", { name: label })} onClick={onClear} />
      )}
    </span>
  );
}

// The branch popup: a search over HEAD, the local and the remote branches.
/** @testOnly */
export function BranchPopup({
  at,
  onPick,
  onSelect,
  onClose,
}: {
  at: { x: number; y: number };
  onPick: (rev: string) => void;
  onSelect: () => void;
  onClose: () => void;
}) {
  const refs = useStore(logRefs);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const sections = useMemo(() => {
    const all = Object.values(refs.byRepo).flatMap((r) => r.branches);
    const uniq = (list: string[]) => [...new Set(list)].sort((a, b) => a.localeCompare(b));
    const local = uniq(all.filter((b) => !b.remote).map((b) => b.name)).filter((n) => isSubsequence(query, n));
    const remote = uniq(all.filter((b) => b.remote).map((b) => b.name)).filter((n) => isSubsequence(query, n));
    const head = isSubsequence(query, "HEAD") ? ["HEAD"] : [];
    return { head, local, remote };
  }, [refs, query]);
  const flat = [...sections.head, ...sections.local, ...sections.remote];
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", away, true);
    return () => document.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (flat.length > 0) setActive((a) => (a + (e.key === "ArrowDown" ? 1 : -1) + flat.length) % flat.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (flat[active]) onPick(flat[active]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    }
  };
  let n = 0;
  const option = (rev: string, label: string) => {
    const i = n++;
    return (
      <div
        key={`${i}-${rev}`}
        role="option"
        aria-selected={i === active}
        className={cx("vcs-log-popup-item", i === active && "is-active")}
        onMouseEnter={() => setActive(i)}
        onClick={() => onPick(rev)}
      >
        {label}
      </div>
    );
  };
  return (
    <div
      ref={box}
      className="vcs-log-popup"
      role="dialog"
      aria-label={text("vcs.log.filterByBranch")}
      style={{ left: at.x, top: at.y }}
      onKeyDown={onKey}
    >
      <input
        className="tk-input"
        type="search"
        aria-label={text("vcs.log.searchBranches")}
        placeholder={text("vcs.log.searchBranches")}
        value={query}
        autoFocus
        onChange={(e) => (setQuery(e.target.value), setActive(0))}
      />
      <div role="listbox" aria-label={text("vcs.log.branches")} className="vcs-log-popup-list">
        {sections.head.map(() => option("HEAD", text("vcs.log.headCurrent")))}
        {sections.local.length > 0 && <div className="vcs-log-popup-head">{text("vcs.log.local")}</div>}
        {sections.local.map((b) => option(b, b))}
        {sections.remote.length > 0 && <div className="vcs-log-popup-head">{text("vcs.log.remote")}</div>}
        {sections.remote.map((b) => option(b, b))}
        {flat.length === 0 && <div className="vcs-log-popup-none">{text("vcs.log.noMatchingBranches")}</div>}
      </div>
      <button type="button" className="tk-btn tk-btn--ghost tk-btn--sm" onClick={onSelect}>
        {text("vcs.log.selectEllipsis")}
      </button>
    </div>
  );
}

export function FilterBar({ model }: { model: LogModel }) {
  const data = useStore(model.store);
  const options = useStore(logOptions);
  const vcs = useStore(vcsState);
  const refs = useStore(logRefs);
  const f = data.filters;
  const [draft, setDraft] = useState(f.text);
  const [menu, setMenu] = useState<Menu>(null);
  const [branchAt, setBranchAt] = useState<{ x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => setDraft(f.text), [f.text]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const set = (change: Partial<LogFilters>) => model.setFilters(change);
  const typed = (value: string) => {
    setDraft(value);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => set({ text: value }), TEXT_DELAY_MS);
  };

  const branchNames = useMemo(
    () => ["HEAD", ...new Set(Object.values(refs.byRepo).flatMap((r) => r.branches.map((b) => b.name)))],
    [refs],
  );
  const authors = useMemo(
    () => [...new Set(data.commits.map((c) => c.author))].sort((a, b) => a.localeCompare(b)).slice(0, 30),
    [data.commits],
  );

  const check = (label: string, key: keyof LogOptions): MenuEntry => ({
    label,
    checked: options[key] === true,
    action: () => setLogOption(key, !options[key] as never),
  });
  const graphMenu: MenuEntry[] = [
    { label: text("vcs.log.sortByDate"), checked: options.sort === "date", action: () => setLogOption("sort", "date") },
    { label: text("vcs.log.sortTopo"), checked: options.sort === "topo", action: () => setLogOption("sort", "topo") },
    { separator: true },
    check(text("vcs.log.firstParent"), "firstParent"),
    check(text("vcs.log.noMerges"), "noMerges"),
    { separator: true },
    {
      label: text("vcs.log.collapseLinear"),
      checked: options.collapseLinear,
      action: () => setLogOption("collapseLinear", true),
    },
    {
      label: text("vcs.log.expandLinear"),
      checked: !options.collapseLinear,
      action: () => setLogOption("collapseLinear", false),
    },
  ];
  const viewMenu: MenuEntry[] = [
    check(text("vcs.log.compactRefs"), "compactRefs"),
    check(text("vcs.log.tagNames"), "tagNames"),
    check(text("vcs.log.longEdges"), "longEdges"),
    check(text("vcs.log.commitTimestamp"), "commitTimestamp"),
    check(text("vcs.log.refsOnLeft"), "refsOnLeft"),
    { separator: true },
    check(text("vcs.log.colAuthor"), "showAuthor"),
    check(text("vcs.log.colDate"), "showDate"),
    check(text("vcs.log.colHash"), "showHash"),
    { separator: true },
    check(text("vcs.log.highlightMine"), "highlightMine"),
    check(text("vcs.log.highlightMerges"), "highlightMerges"),
    check(text("vcs.log.highlightCurrent"), "highlightCurrentBranch"),
  ];
  const now = () => Date.now();
  const dateMenu: MenuEntry[] = (
    [
      ["vcs.log.last24Hours", 1],
      ["vcs.log.last7Days", 7],
      ["vcs.log.last30Days", 30],
      ["vcs.log.lastYear", 365],
    ] as const
  ).map(([key, days]) => ({
    label: text(key),
    action: () => set({ date: { after: now() - days * DAY_MS, before: null, label: text(key) } }),
  }));
  dateMenu.push({ separator: true }, { label: text("vcs.log.selectEllipsis"), action: () => setDialog("dates") });
  const userMenu: MenuEntry[] = [
    { label: text("vcs.log.user.me"), action: () => set({ authors: ["me"] }) },
    ...authors.map((a) => ({ label: a, action: () => set({ authors: [a] }) })),
    { separator: true },
    { label: text("vcs.log.selectEllipsis"), action: () => setDialog("users") },
  ];
  const repoMenu: MenuEntry[] = vcs.roots.map((r) => ({
    label: repoName(r),
    checked: f.repositories.includes(r),
    action: () => set({ repositories: [r] }),
  }));
  const pathMenu: MenuEntry[] = [{ label: text("vcs.log.selectFolders"), action: () => setDialog("path") }];
  const open = (items: MenuEntry[]) => (el: HTMLElement) => setMenu({ at: below(el), items });

  const tab = model.tab();
  const filters: ReactNode[] = [];
  if (vcs.roots.length > 1 && !tab?.repo)
    filters.push(
      <FilterButton
        key="repo"
        label={text("vcs.log.filterRepository")}
        value={f.repositories.length > 0 ? f.repositories.map(repoName).join(", ") : null}
        onOpen={open(repoMenu)}
        onClear={() => set({ repositories: [] })}
      />,
    );
  filters.push(
    <FilterButton
      key="branch"
      label={text("vcs.log.filterBranch")}
      value={f.branches.length > 0 ? f.branches.join(", ") : null}
      onOpen={(el) => setBranchAt(below(el))}
      onClear={() => set({ branches: [] })}
    />,
    <FilterButton
      key="user"
      label={text("vcs.log.filterUser")}
      value={f.authors.length > 0 ? f.authors.join(", ") : null}
      onOpen={open(userMenu)}
      onClear={() => set({ authors: [] })}
    />,
    <FilterButton
      key="date"
      label={text("vcs.log.filterDate")}
      value={f.date ? f.date.label : null}
      onOpen={open(dateMenu)}
      onClear={() => set({ date: null })}
    />,
    <FilterButton
      key="path"
      label={text("vcs.log.filterPaths")}
      value={f.path}
      onOpen={open(pathMenu)}
      onClear={() => set({ path: null })}
    />,
  );

  return (
    <div className="vcs-log-filterbar" role="toolbar" aria-label={text("vcs.log.filters")}>
      <input
        className="tk-input vcs-log-text"
        type="search"
        aria-label={text("vcs.log.filterByMessage")}
        placeholder={text("vcs.log.textOrHash")}
        value={draft}
        onChange={(e) => typed(e.target.value)}
      />
      <Button
        size="sm"
        variant="ghost"
        aria-pressed={f.regex}
        className={cx(f.regex && "is-on")}
        onClick={() => set({ regex: !f.regex })}
      >
        {text("vcs.log.regex")}
      </Button>
      <Button
        size="sm"
        variant="ghost"
        aria-pressed={f.matchCase}
        className={cx(f.matchCase && "is-on")}
        onClick={() => set({ matchCase: !f.matchCase })}
      >
        {text("vcs.log.matchCase")}
      </Button>
      {filters}
      <span className="vcs-log-filterbar-end">
        <IconButton icon="refresh" size="sm" label={text("vcs.log.refresh")} onClick={() => void model.load("keep")} />
        <IconButton
          icon="settings"
          size="sm"
          label={text("vcs.log.graphOptions")}
          onClick={(e) => open(graphMenu)(e.currentTarget)}
        />
        <IconButton
          icon="more"
          size="sm"
          label={text("vcs.log.viewOptions")}
          onClick={(e) => open(viewMenu)(e.currentTarget)}
        />
      </span>
      {menu && <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} />}
      {branchAt && (
        <BranchPopup
          at={branchAt}
          onClose={() => setBranchAt(null)}
          onPick={(rev) => {
            setBranchAt(null);
            set({ branches: [rev] });
          }}
          onSelect={() => {
            setBranchAt(null);
            setDialog("branches");
          }}
        />
      )}
      {dialog === "branches" && (
        <MultiChoiceDialog
          title={text("vcs.log.filterByBranch")}
          options={branchNames}
          current={f.branches}
          freeLabel={text("vcs.log.otherRevisions")}
          onAnswer={(v) => set({ branches: v })}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "users" && (
        <MultiChoiceDialog
          title={text("vcs.log.filterByUser")}
          options={["me", ...authors]}
          current={f.authors}
          freeLabel={text("vcs.log.otherNames")}
          onAnswer={(v) => set({ authors: v })}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "dates" && (
        <DateDialog
          onAnswer={(a) => set({ date: { ...a, label: dateLabel(a.after, a.before) } })}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog === "path" && (
        <TextDialog
          title={text("vcs.log.filterByPath")}
          label={text("vcs.log.fileOrFolder")}
          initial={f.path ?? ""}
          onAnswer={(value) => {
            const first = vcs.root ?? "";
            const path = value.startsWith("/") ? value : `${first.replace(/\/+$/, "")}/${value}`;
            set({ path });
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </div>
  );
}
