// The back end's navigation commands the language servers answer, beside those of ../lsp/api.ts, and
// the editor index's searches: the best files and symbols of a root for a few typed letters.
import { invoke } from "../../ipc";
import type { HierarchyItem, Location, Position } from "../lsp/api";

type Doc = { threadId: string; doc: number };

// One location list per position.
export const lspImplementations = (d: Doc, positions: Position[], request?: number) =>
  invoke<Location[][]>("lsp_implementations", { ...d, positions, ...(request !== undefined ? { request } : {}) });
// "incoming": the supertypes; "outgoing": the subtypes.
export const lspTypeHierarchy = (d: Doc, pos: Position, direction: "incoming" | "outgoing") =>
  invoke<HierarchyItem[]>("lsp_type_hierarchy", { ...d, pos, direction });

export interface FileHit {
  path: string;
  relPath: string;
  score: number;
  indices: number[];
}

export interface SymbolHit {
  name: string;
  kind: string;
  container: string | null;
  path: string;
  relPath: string;
  range: { start: { line: number; col: number }; end: { line: number; col: number } };
  score: number;
  indices: number[];
}

type SymbolFilter = "all" | "types";

export const findFiles = (threadId: string, root: string, query: string, limit?: number) =>
  invoke<FileHit[]>("find_files", { threadId, root, query, limit: limit ?? null });
export const findSymbols = (threadId: string, root: string, query: string, filter: SymbolFilter, limit?: number) =>
  invoke<SymbolHit[]>("find_symbols", { threadId, root, query, filter, limit: limit ?? null });
