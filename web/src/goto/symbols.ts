// Go to Symbol's two other sources beside the index: the thread's language servers (workspace/symbol)
// for the project, the active editor's outline for "This document". Both answer the rows the index
// answers, so the dialog lists and opens them alike.
import { docOutline, type OutlineItem } from "../ipc/documents";
import { orAbsent } from "../floor/drops";
import { fileOf } from "../editor/lsp/context";
import { lspWorkspaceSymbols } from "../editor/lsp/api";
import { fileTargetOf } from "../editor/lsp/navigation";
import { limited, Tickets } from "../editor/lsp/tickets";
import { flatten } from "../editor/navigation/structure";
import { activeEditor } from "../editor/service";
import type { SymbolHit } from "./api";
import { matchedIndices } from "./results";

export type SymbolScope = "roots" | "document";

type Hit = SymbolHit & { root: string };

// One question to the servers at a time: a later keystroke cancels the earlier one's request.
const tickets = new Tickets();

const at = (line: number, col: number) => ({ start: { line, col }, end: { line, col } });

// The servers' symbols in the thread's roots (virtual documents left out), in the servers' order;
// none when no server of the thread answers or the answer is late.
export async function serverSymbols(threadId: string, query: string): Promise<Hit[]> {
  const ticket = tickets.take("symbols", true);
  // A thread with no server that can answer counts as none: the index answers then.
  const list = await limited(lspWorkspaceSymbols(threadId, query.trim(), ticket.request)).then(
    (l) => l,
    orAbsent(null),
  );
  if (!tickets.current(ticket) || !list) return [];
  return list.flatMap((symbol, i): Hit[] => {
    const range = symbol.location.range;
    const target = range ? fileTargetOf(threadId, { uri: symbol.location.uri, range }) : null;
    if (!target) return [];
    return [
      {
        root: target.root,
        name: symbol.name,
        kind: "",
        container: symbol.containerName ?? null,
        path: target.path,
        relPath: target.path,
        range: at(target.line, target.col),
        score: list.length - i,
        indices: matchedIndices(symbol.name, query),
      },
    ];
  });
}

// The active editor's outline entries whose name holds the typed text, ignoring case, in the order
// of the document.
export async function documentSymbols(query: string): Promise<Hit[]> {
  const editor = activeEditor.get();
  if (!editor) return [];
  const want = query.trim().toLowerCase();
  const file = fileOf(editor.ctx);
  const outline = await docOutline(editor.ctx.doc).then((o) => o, orAbsent(null as OutlineItem[] | null));
  if (!outline) return [];
  return flatten(outline)
    .filter((f) => f.entry.name.toLowerCase().includes(want))
    .map((f, i, all) => ({
      root: file.root,
      name: f.entry.name,
      kind: "",
      container: f.path.join(".") || null,
      path: file.path,
      relPath: file.path,
      range: at(f.entry.selectionRange.start.line, f.entry.selectionRange.start.col),
      score: all.length - i,
      indices: matchedIndices(f.entry.name, query),
    }));
}
