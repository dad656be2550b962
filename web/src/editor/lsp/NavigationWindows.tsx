// The windows of navigation: Find Usages (tabs of searches, entries grouped by file), the callers of
// a function, and the Go to Symbol dialog over the servers' workspace symbols.
import { useEffect, useRef, useState } from "react";
import { Button, Dialog, Tabs } from "../../components";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { activeThreadId } from "../area";
import { lspWorkspaceSymbols, type WorkspaceSymbol } from "./api";
import { limited, Tickets } from "./tickets";
import { callers, openTarget, targetOf, usageTabs, type Target, type UsageEntry } from "./navigation";

function groupByFile(entries: readonly UsageEntry[]): { path: string; entries: UsageEntry[] }[] {
  const groups = new Map<string, UsageEntry[]>();
  for (const e of entries) {
    const key = e.target.path;
    groups.set(key, [...(groups.get(key) ?? []), e]);
  }
  return [...groups].map(([path, list]) => ({ path, entries: list }));
}

export function FindUsagesWindow() {
  const { tabs, selected } = useStore(usageTabs);
  if (tabs.length === 0) return null;
  const tab = tabs.find((t) => t.id === selected) ?? tabs[tabs.length - 1];
  const close = (id: number) =>
    usageTabs.update((s) => {
      const rest = s.tabs.filter((t) => t.id !== id);
      return { tabs: rest, selected: rest[rest.length - 1]?.id ?? null };
    });
  const count =
    tab.entries.length === 1
      ? text("editor.usages.count.one")
      : text("editor.usages.count.other", { count: String(tab.entries.length) });
  return (
    <section className="editor-usages" aria-label={text("editor.usages.title")}>
      <div className="editor-problems-head">
        <Tabs
          label={text("editor.usages.tabs")}
          variant="bottom"
          tabs={tabs.map((t) => ({
            id: String(t.id),
            label: text("editor.usages.tab.usages", { name: t.name }),
            closable: true,
            closeLabel: text("editor.usages.closeTab"),
          }))}
          selected={String(tab.id)}
          onSelect={(id) => usageTabs.update((s) => ({ ...s, selected: Number(id) }))}
          onClose={(id) => close(Number(id))}
        />
      </div>
      {tab.loading ? (
        <p role="status">{text("editor.usages.searching", { name: tab.name })}</p>
      ) : tab.entries.length === 0 ? (
        <p>{text("editor.usages.none")}</p>
      ) : (
        <div role="tree" aria-label={text("editor.navigation.locations.usages", { name: tab.name, count })}>
          <div className="editor-problems-file">
            {text("editor.navigation.locations.usages", { name: tab.name, count })}
          </div>
          {groupByFile(tab.entries).map((g) => (
            <div key={g.path} role="group" aria-label={g.path}>
              <div className="editor-problems-file">{g.path}</div>
              {g.entries.map((e, i) => (
                <TargetRow key={i} threadId={tab.threadId} target={e.target} label={e.text} />
              ))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

function TargetRow({ threadId, target, label }: { threadId: string; target: Target; label: string }) {
  const open = () => openTarget(threadId, target);
  return (
    <div
      role="treeitem"
      aria-selected={false}
      tabIndex={0}
      className="editor-problems-row"
      onDoubleClick={open}
      onKeyDown={(k) => k.key === "Enter" && open()}
    >
      <span className="editor-problems-pos">{target.line + 1}</span> {label}
    </div>
  );
}

export function CallersWindow() {
  const shown = useStore(callers);
  if (!shown) return null;
  const title = text("editor.navigation.hierarchy.title.incoming", { name: shown.name });
  return (
    <section className="editor-usages" aria-label={text("editor.navigation.hierarchy.window")}>
      <div className="editor-problems-head">
        <span className="editor-problems-file">{title}</span>
        <Button variant="link" onClick={() => callers.set(null)}>
          {text("editor.find.close")}
        </Button>
      </div>
      {shown.loading ? (
        <p role="status">{text("editor.navigation.hierarchy.loading")}</p>
      ) : shown.failed ? (
        <p>{text("editor.navigation.hierarchy.failed")}</p>
      ) : shown.items.length === 0 ? (
        <p>{text("editor.navigation.hierarchy.none.incoming")}</p>
      ) : (
        <div role="tree" aria-label={title}>
          {shown.items.map((item, i) => {
            const call = item.fromRanges?.[0];
            const t = targetOf(shown.threadId, { uri: item.uri, range: call ?? item.selectionRange ?? item.range });
            const calls = item.fromRanges?.length ?? 0;
            const label = `${item.name}${calls ? ` ${text("editor.navigation.hierarchy.calls", { count: String(calls) })}` : ""}${t ? ` — ${t.path}` : ""}`;
            return t ? (
              <TargetRow key={i} threadId={shown.threadId} target={t} label={label} />
            ) : (
              <div key={i} role="treeitem" aria-selected={false} className="editor-problems-row">
                {label}
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}

export const goToSymbolOpen = new Store<string | null>(null);

export function GoToSymbolDialog() {
  const threadId = useStore(goToSymbolOpen);
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<{ symbol: WorkspaceSymbol; target: Target }[] | null>(null);
  const [active, setActive] = useState(0);
  const tickets = useRef(new Tickets());
  useEffect(() => {
    setFound(null);
    if (!threadId || !query.trim()) return;
    const ticket = tickets.current.take("symbols", true);
    const timer = setTimeout(() => {
      void limited(lspWorkspaceSymbols(threadId, query.trim(), ticket.request)).then((list) => {
        if (!tickets.current.current(ticket)) return;
        const rows = (list ?? []).flatMap((symbol) => {
          const target = symbol.location.range
            ? targetOf(threadId, { uri: symbol.location.uri, range: symbol.location.range })
            : null;
          return target ? [{ symbol, target }] : [];
        });
        setFound(rows);
        setActive(0);
      });
    }, 150);
    return () => clearTimeout(timer);
  }, [threadId, query]);
  if (!threadId) return null;
  const close = () => {
    goToSymbolOpen.set(null);
    setQuery("");
  };
  const choose = (i: number) => {
    const row = found?.[i];
    if (!row) return;
    close();
    openTarget(threadId, row.target);
  };
  return (
    <Dialog title={text("editor.navigation.symbols.title")} onClose={close}>
      <label className="editor-dialog-field">
        {text("editor.navigation.symbols.label")}
        <input
          autoFocus
          className="tk-input"
          placeholder={text("editor.navigation.symbols.placeholder")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            const n = found?.length ?? 0;
            if (e.key === "ArrowDown" && n) setActive((active + 1) % n);
            else if (e.key === "ArrowUp" && n) setActive((active - 1 + n) % n);
            else if (e.key === "Enter") choose(active);
            else return;
            e.preventDefault();
          }}
        />
      </label>
      {query.trim() && found === null ? (
        <p role="status">{text("editor.navigation.symbols.loading")}</p>
      ) : found && found.length === 0 ? (
        <p>{text("editor.navigation.symbols.none")}</p>
      ) : (
        <div role="listbox" aria-label={text("editor.navigation.symbols.results")}>
          {(found ?? []).slice(0, 200).map((row, i) => (
            <div
              key={i}
              role="option"
              aria-selected={i === active}
              className="editor-problems-row"
              onClick={() => choose(i)}
            >
              {row.symbol.name}
              {row.symbol.containerName ? ` — ${row.symbol.containerName}` : ""}{" "}
              <span className="editor-problems-pos">
                {row.target.path}:{row.target.line + 1}
              </span>
            </div>
          ))}
        </div>
      )}
    </Dialog>
  );
}

export function openGoToSymbol(): void {
  const t = activeThreadId();
  if (t) goToSymbolOpen.set(t);
}
