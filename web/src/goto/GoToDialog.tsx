// Go to File and Go to Symbol: every keystroke asks the index of each of the thread's roots for its
// best matches (an empty file query lists the recent files), Go to Symbol the language servers first,
// and an answer that a later keystroke overtook is dropped.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Dialog, Segmented } from "../components";
import { useFieldHistory } from "../components/fieldHistory";
import { indexStatus } from "../editor/api";
import { activeThreadId, fileSearchScope, openFoundFile, openInEditor, threadRoots } from "../editor/area";
import { findFiles, findSymbols } from "../editor/navigation/api";
import { orAbsent } from "../floor/drops";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { recentFiles, type FileHit, type SymbolHit } from "./api";
import { mergeByScore, segments } from "./results";
import { documentSymbols, serverSymbols, type SymbolScope } from "./symbols";

type GoToKind = "file" | "symbol";

const goToDialog = new Store<GoToKind | null>(null);
// The text the next dialog opens with (Recent Files hands its filter on to the project's search).
let openingQuery = "";

export function openGoTo(kind: GoToKind, query = ""): void {
  openingQuery = query;
  goToDialog.set(kind);
}

const SHOWN = 50;
// While an index is still being built, or nothing matched yet, it is asked again this often.
const INDEX_POLL_MS = 750;

type Row = { root: string } & ({ kind: "file"; hit: FileHit } | { kind: "symbol"; hit: SymbolHit });

// What the dialog lists for a query: for a file and an empty query the recent files of every root
// (`recent` set), else the best matches of every root merged by score.
async function search(
  kind: GoToKind,
  threadId: string,
  roots: readonly string[],
  query: string,
  scope: SymbolScope,
): Promise<{ recent: boolean; found: Row[] }> {
  if (kind === "file" && query.trim() === "") {
    const perRoot = await Promise.all(
      roots.map(async (root) => ({ root, paths: await recentFiles(threadId, root, SHOWN) })),
    );
    const found = perRoot.flatMap(({ root, paths }) =>
      paths.map((relPath): Row => ({ root, kind: "file", hit: { path: relPath, relPath, score: 0, indices: [] } })),
    );
    return { recent: true, found: found.slice(0, SHOWN) };
  }
  if (kind === "file") {
    const perRoot = await Promise.all(
      roots.map(async (root) => ({ root, hits: await findFiles(threadId, root, query, SHOWN) })),
    );
    return { recent: false, found: mergeByScore(perRoot, SHOWN).map((h) => ({ root: h.root, kind: "file", hit: h })) };
  }
  const asRows = (hits: (SymbolHit & { root: string })[]) =>
    hits.slice(0, SHOWN).map((h): Row => ({ root: h.root, kind: "symbol", hit: h }));
  if (query.trim() === "") return { recent: false, found: [] };
  if (scope === "document") return { recent: false, found: asRows(await documentSymbols(query)) };
  // The servers' own matches where a server of the thread answers with some; else the index's.
  const served = await serverSymbols(threadId, query);
  if (served.length > 0) return { recent: false, found: asRows(served) };
  const perRoot = await Promise.all(
    roots.map(async (root) => ({ root, hits: await findSymbols(threadId, root, query, "all", SHOWN) })),
  );
  return {
    recent: false,
    found: mergeByScore(perRoot, SHOWN).map((h) => ({ root: h.root, kind: "symbol", hit: h })),
  };
}

// The texts of each kind: Go to File speaks of the project's files, Go to Symbol of the index.
const TEXTS = {
  file: {
    title: "editor.goToFile.title",
    label: "editor.goToFile.label",
    placeholder: "editor.goToFile.placeholder",
    loading: "editor.goToFile.loading",
    none: "editor.goToFile.none",
    results: "editor.goToFile.results",
    failed: "editor.goToFile.failed",
  },
  symbol: {
    title: "editor.navigation.symbols.title",
    label: "editor.navigation.symbols.label",
    placeholder: "editor.navigation.symbols.placeholder",
    loading: "editor.navigation.symbols.loading",
    none: "editor.navigation.symbols.none",
    results: "editor.navigation.symbols.results",
    failed: "goto.failed",
  },
} as const;

function Marked({ value, indices }: { value: string; indices: number[] }) {
  return (
    <>{segments(value, indices).map((s, i) => (s.matched ? <b key={i}>{s.text}</b> : <span key={i}>{s.text}</span>))}</>
  );
}

// Mounted while open, so that its field starts with the opening text and keeps every key typed
// from the first frame on.
// Go to File searches the window's scope (the project's own folder through a thread that works on
// it, where the window shows that); Go to Symbol the active thread's roots.
function searchScope(kind: GoToKind): { threadId: string; roots: string[]; lent: boolean } | null {
  if (kind === "file") return fileSearchScope();
  const threadId = activeThreadId();
  return threadId ? { threadId, roots: threadRoots(threadId), lent: false } : null;
}

function GoToDialog({ kind }: { kind: GoToKind }) {
  const open = useStore(goToDialog) === kind;
  const found = open ? searchScope(kind) : null;
  if (!open || !found) return null;
  return <GoToDialogBody kind={kind} found={found} />;
}

function GoToDialogBody({
  kind,
  found: where,
}: {
  kind: GoToKind;
  found: { threadId: string; roots: string[]; lent: boolean };
}) {
  const { threadId } = where;
  const roots = where.roots.join("\n");
  const open = true;
  const t = TEXTS[kind];
  const [query, setQuery] = useState(() => {
    const q = openingQuery;
    openingQuery = "";
    return q;
  });
  // The rows and the query they answer: rows of an earlier query are not shown.
  const [rows, setRows] = useState<{ query: string; scope: SymbolScope; recent: boolean; found: Row[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [indexing, setIndexing] = useState(false);
  const [selected, setSelected] = useState(0);
  const [scope, setScope] = useState<SymbolScope>("roots");
  const asked = useRef(0);
  const field = useRef<HTMLInputElement>(null);
  const history = useFieldHistory(query, setQuery, () => field.current);
  useEffect(() => {
    if (!open || !threadId) return;
    const seq = ++asked.current;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // While an index is being built its status is polled; the search runs again when it is done.
    const ask = () =>
      search(kind, threadId, roots.split("\n"), query, scope).then(
        async (answer) => {
          if (seq !== asked.current) return;
          setRows({ query, scope, ...answer });
          setError(null);
          const building = await Promise.all(roots.split("\n").map((r) => indexStatus(threadId, r))).then(
            (all) => all.some((s) => s.state === "building"),
            orAbsent(false),
          );
          if (seq !== asked.current) return;
          setIndexing(building);
          // A file or symbol just written may not be in the index yet: nothing found asks again.
          if ((building || answer.found.length === 0) && scope === "roots") timer = setTimeout(ask, INDEX_POLL_MS);
        },
        (e: unknown) => seq === asked.current && setError(text(t.failed, { error: errorText(e) })),
      );
    setSelected(0);
    void ask();
    return () => clearTimeout(timer);
  }, [open, threadId, roots, kind, query, scope, t.failed]);
  const close = () => goToDialog.set(null);
  const choose = (row: Row) => {
    close();
    if (row.kind === "file") openFoundFile(where, row.root, row.hit.relPath, { explicit: true });
    else {
      const at = row.hit.range.start;
      openInEditor(threadId, row.root, row.hit.relPath, { explicit: true, at: { line: at.line, col: at.col } });
    }
  };
  const answered = rows?.query === query && rows.scope === scope ? rows : null;
  const list = answered?.found ?? [];
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") setSelected((s) => Math.min(list.length - 1, s + 1));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(0, s - 1));
    else if (e.key === "Enter" && list[selected]) choose(list[selected]);
    else return;
    e.preventDefault();
  };
  return (
    <Dialog title={text(t.title)} onClose={close} width={600}>
      <label className="editor-dialog-field">
        {text(t.label)}
        <input
          ref={field}
          autoFocus
          className="tk-input"
          placeholder={text(t.placeholder)}
          value={query}
          onBeforeInput={history.onBeforeInput}
          onChange={history.onChange}
          onKeyDown={(e) => {
            history.onKeyDown(e);
            if (!e.defaultPrevented) onKey(e);
          }}
        />
      </label>
      {kind === "symbol" && (
        <Segmented
          label={text("editor.navigation.symbols.scope")}
          options={[
            { value: "roots", label: text("editor.navigation.symbols.roots") },
            { value: "document", label: text("editor.navigation.symbols.document") },
          ]}
          value={scope}
          onChange={setScope}
        />
      )}
      {indexing && <div className="editor-dialog-note">{text("editor.goToFile.indexing")}</div>}
      {error ? (
        <div role="alert">{error}</div>
      ) : !answered ? (
        <div>{text(t.loading)}</div>
      ) : list.length === 0 ? (
        <div>{text(answered.recent ? "editor.goToFile.noRecent" : t.none)}</div>
      ) : (
        <ul
          className="editor-file-list"
          role="listbox"
          aria-label={text(answered.recent ? "editor.goToFile.recent" : t.results)}
        >
          {list.map((row, i) => (
            <li
              key={`${row.root} ${row.hit.relPath} ${row.kind === "symbol" ? `${row.hit.name} ${row.hit.range.start.line}` : ""}`}
              role="option"
              aria-selected={i === selected}
              onMouseEnter={() => setSelected(i)}
              onClick={() => choose(row)}
            >
              {row.kind === "file" ? (
                <Marked value={row.hit.relPath} indices={row.hit.indices} />
              ) : (
                <>
                  <Marked value={row.hit.name} indices={row.hit.indices} />
                  <span className="editor-dialog-note">
                    {" "}
                    {row.hit.container ? `${row.hit.container} · ` : ""}
                    {row.hit.relPath}:{row.hit.range.start.line + 1}
                  </span>
                </>
              )}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

export const GoToFileDialog = () => <GoToDialog kind="file" />;
export const GoToSymbolDialog = () => <GoToDialog kind="symbol" />;
