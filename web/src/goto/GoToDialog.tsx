// Go to File and Go to Symbol: every keystroke asks the index of each of the thread's roots for its
// best matches, and an answer that a later keystroke overtook is dropped.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Dialog } from "../components";
import { activeThreadId, openInEditor, threadRoots } from "../editor/area";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { findFiles, findSymbols, indexStatus, markRecent, type FileHit, type SymbolHit } from "./api";
import { mergeByScore, segments } from "./results";

export type GoToKind = "file" | "symbol";

export const goToDialog = new Store<GoToKind | null>(null);

const SHOWN = 50;
// While an index is still being built, or nothing matched yet, the query is asked again this often.
const AGAIN_MS = 700;

type Row = { root: string } & ({ kind: "file"; hit: FileHit } | { kind: "symbol"; hit: SymbolHit });

async function search(kind: GoToKind, threadId: string, query: string): Promise<Row[]> {
  const roots = threadRoots(threadId);
  if (kind === "file") {
    const perRoot = await Promise.all(
      roots.map(async (root) => ({ root, hits: await findFiles(threadId, root, query, SHOWN) })),
    );
    return mergeByScore(perRoot, SHOWN).map((h) => ({ root: h.root, kind: "file", hit: h }));
  }
  const perRoot = await Promise.all(
    roots.map(async (root) => ({ root, hits: await findSymbols(threadId, root, query, "all", SHOWN) })),
  );
  return mergeByScore(perRoot, SHOWN).map((h) => ({ root: h.root, kind: "symbol", hit: h }));
}

function Marked({ value, indices }: { value: string; indices: number[] }) {
  return (
    <>{segments(value, indices).map((s, i) => (s.matched ? <b key={i}>{s.text}</b> : <span key={i}>{s.text}</span>))}</>
  );
}

function GoToDialog({ kind }: { kind: GoToKind }) {
  const open = useStore(goToDialog) === kind;
  const threadId = activeThreadId();
  const [query, setQuery] = useState("");
  // The rows and the query they answer: rows of an earlier query are not shown.
  const [rows, setRows] = useState<{ query: string; found: Row[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState(0);
  const asked = useRef(0);
  useEffect(() => {
    if (open) setQuery("");
  }, [open]);
  useEffect(() => {
    if (!open || !threadId) return;
    const seq = ++asked.current;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () =>
      search(kind, threadId, query).then(
        async (found) => {
          if (seq !== asked.current) return;
          setRows({ query, found });
          setError(null);
          const building = await Promise.all(threadRoots(threadId).map((r) => indexStatus(threadId, r))).then(
            (all) => all.some((s) => s.state === "building"),
            () => false,
          );
          if (seq === asked.current && (building || found.length === 0)) timer = setTimeout(ask, AGAIN_MS);
        },
        (e: unknown) => seq === asked.current && setError(text("goto.failed", { error: errorText(e) })),
      );
    setSelected(0);
    void ask();
    return () => clearTimeout(timer);
  }, [open, threadId, kind, query]);
  if (!open || !threadId) return null;
  const close = () => goToDialog.set(null);
  const choose = (row: Row) => {
    close();
    if (row.kind === "file") {
      openInEditor(threadId, row.root, row.hit.relPath, { explicit: true });
      // The recent list only orders later searches; a failure to mark it changes nothing here.
      markRecent(threadId, row.root, row.hit.relPath).catch(() => {});
    } else {
      const at = row.hit.range.start;
      openInEditor(threadId, row.root, row.hit.relPath, { explicit: true, at: { line: at.line, col: at.col } });
    }
  };
  const list = rows?.query === query ? rows.found : [];
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") setSelected((s) => Math.min(list.length - 1, s + 1));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(0, s - 1));
    else if (e.key === "Enter" && list[selected]) choose(list[selected]);
    else return;
    e.preventDefault();
  };
  return (
    <Dialog title={text(`goto.${kind}.title`)} onClose={close} width={600}>
      <label className="editor-dialog-field">
        {text(`goto.${kind}.label`)}
        <input
          autoFocus
          className="tk-input"
          placeholder={text(`goto.${kind}.placeholder`)}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
        />
      </label>
      {error ? (
        <div role="alert">{error}</div>
      ) : rows?.query !== query ? (
        <div>{text("goto.searching")}</div>
      ) : list.length === 0 ? (
        <div>{text(`goto.${kind}.none`)}</div>
      ) : (
        <ul className="editor-file-list" role="listbox" aria-label={text(`goto.${kind}.results`)}>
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
