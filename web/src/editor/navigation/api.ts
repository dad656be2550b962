// The back end's navigation commands the language servers answer, beside those of ../lsp/api.ts.
import { invoke } from "../../ipc";
import type { HierarchyItem, Location, Position } from "../lsp/api";

type Doc = { threadId: string; doc: number };

// One location list per position.
export const lspImplementations = (d: Doc, positions: Position[], request?: number) =>
  invoke<Location[][]>("lsp_implementations", { ...d, positions, ...(request !== undefined ? { request } : {}) });
// "incoming": the supertypes; "outgoing": the subtypes.
export const lspTypeHierarchy = (d: Doc, pos: Position, direction: "incoming" | "outgoing") =>
  invoke<HierarchyItem[]>("lsp_type_hierarchy", { ...d, pos, direction });

export interface FoundFile {
  path: string;
  relPath: string;
}
export const findFiles = (threadId: string, root: string, query: string, limit: number) =>
  invoke<FoundFile[]>("find_files", { threadId, root, query, limit });
export const fsCreateFile = (threadId: string, root: string, path: string) =>
  invoke<void>("fs_create_file", { threadId, root, path });

// The index's symbols named like `query` in a root, of every kind.
export const findIndexSymbols = <T>(threadId: string, root: string, query: string, limit: number) =>
  invoke<T[]>("find_symbols", { threadId, root, query, filter: "all", limit });
