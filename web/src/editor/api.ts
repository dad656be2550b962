// The editor's commands and events: its documents (opened, edited and saved through ../ipc/documents.ts),
// file probes, the thread's editor settings as the editor writes them.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import type { OpenAnswer, SaveReason } from "../ipc/documents";
import { editorSettingSet } from "../settings/api";
import type { Patch } from "./editSync";

export type { OpenAnswer, OutlineItem, SaveReason } from "../ipc/documents";

export interface FileProbe {
  size: number;
  binary: boolean;
  tooLarge: boolean;
}

export const docOpenVirtual = (threadId: string, uri: string) =>
  invoke<OpenAnswer>("doc_open_virtual", { threadId, uri });
export const docSnapshot = (doc: number) => invoke<OpenAnswer>("doc_snapshot", { doc });
export const docSaveAll = (threadId: string, reason: SaveReason) =>
  invoke<{ saved: number[] }>("doc_save_all", { threadId, reason });
export const docResolveConflict = (doc: number, choice: "reload" | "keep") =>
  invoke<OpenAnswer>("doc_resolve_conflict", { doc, choice });
export const docSyncFromDisk = (threadId: string) => invoke<void>("doc_sync_from_disk", { threadId });
export const docSetLineEnding = (doc: number, lineEnding: OpenAnswer["lineEnding"]) =>
  invoke<void>("doc_set_line_ending", { doc, lineEnding });
export const docSetEncoding = (doc: number, encoding: string, reload: boolean) =>
  invoke<string>("doc_set_encoding", { doc, encoding, reload });

export const fsProbe = (threadId: string, root: string, path: string) =>
  invoke<FileProbe>("fs_probe", { threadId, root, path });
export const fsSetWritable = (threadId: string, root: string, path: string, writable: boolean) =>
  invoke<boolean>("fs_set_writable", { threadId, root, path, writable });

export const markRecent = (threadId: string, root: string, path: string) =>
  invoke<void>("mark_recent", { threadId, root, path });

// A document event followed from now on; a subscription that cannot start goes to `failed`, and the
// documents work without it.
function followDocEvent<T>(event: string, handler: (p: T) => void, failed: (e: unknown) => void): UnlistenFn {
  return subscribe<T>(event, (r) => handler(r.payload), failed);
}

export function onDocPatched(handler: (p: Patch) => void, failed: (e: unknown) => void): UnlistenFn {
  return followDocEvent("doc_patched", handler, failed);
}

export function onDocDirty(
  handler: (p: { doc: number; dirty: boolean; conflict: boolean; version?: number }) => void,
  failed: (e: unknown) => void,
): UnlistenFn {
  return followDocEvent("doc_dirty", handler, failed);
}

export function onDocLanguage(
  handler: (p: { doc: number; language: string; uiMode?: string }) => void,
  failed: (e: unknown) => void,
): UnlistenFn {
  return followDocEvent("doc_language", handler, failed);
}

interface FsChanged {
  threadId: string;
  root: string;
  modified: string[];
  created: string[];
  removed?: string[];
}

export function onFsChanged(handler: (p: FsChanged) => void): UnlistenFn {
  return subscribe<FsChanged>("fs_changed", (r) => handler(r.payload));
}

export function onEditorSettingsChanged(handler: () => void): UnlistenFn {
  return subscribe("editor_settings_changed", () => handler());
}

export const editorSettingsSet = (
  threadId: string,
  key: string,
  value: unknown,
  scope: "global" | "project" = "global",
) => editorSettingSet({ threadId, scope, key, value });
export const openExternal = (url: string) => invoke<void>("open_external", { url });

// The editor index of a thread's root: "building" until its latest full scan ends, and its file count.
export interface IndexStatus {
  state: "building" | "ready";
  files: number;
}
export const indexStatus = (threadId: string, root: string) => invoke<IndexStatus>("index_status", { threadId, root });

// The structure the back end reads from a document's syntax tree: lines 0-based, columns in UTF-16
// units, offsets in UTF-16 units.
export interface FoldingRange {
  startLine: number;
  endLine: number;
  kind?: "comment" | "region" | "imports";
}
// `version`: the back end's version the asker's text is at; asked for one the document has moved past,
// the call is refused rather than answered for a text the asker no longer shows.
export const docFolding = (doc: number, version?: number) => invoke<FoldingRange[]>("doc_folding", { doc, version });
export const docSelectionRanges = (doc: number, offsets: number[]) =>
  invoke<{ from: number; to: number }[][]>("doc_selection_ranges", { doc, offsets });

// The colouring of an open document's text by the back end's tree-sitter grammar: `data` holds
// triples (from, to, index into `kinds`), offsets in UTF-16 units. Asked with the version whose
// colouring the caller holds, the answer may be only what changed since: then it names that
// `baseVersion`, and `ranges` holds pairs (from, to) where the held runs give way to `data`'s.
export interface Highlights {
  version: number;
  kinds: string[];
  data: number[];
  baseVersion?: number;
  ranges?: number[];
}
export const docHighlights = (threadId: string, root: string, path: string, baseVersion?: number) =>
  invoke<Highlights>(
    "doc_highlights",
    baseVersion === undefined ? { threadId, root, path } : { threadId, root, path, baseVersion },
  );

// A text coloured by a language's grammar as a document of it would be (both lists empty without one).
export const codeHighlights = (language: string, text: string) =>
  invoke<Pick<Highlights, "kinds" | "data">>("code_highlights", { language, text });

// What the back end's syntax layer offers a document (from its grammar alone), and its syntax
// errors, ranges as lines and UTF-16 columns.
export interface SyntaxSupport {
  grammar?: string;
  folding: boolean;
  outline: boolean;
  selection: boolean;
  locals: boolean;
}
export interface SyntaxErrorItem {
  range: { start: { line: number; col: number }; end: { line: number; col: number } };
  message: string;
  missing: boolean;
  expected?: string;
}
export const syntaxSupport = (doc: number) => invoke<SyntaxSupport>("syntax_support", { doc });
export const syntaxErrors = (doc: number, version?: number) =>
  invoke<SyntaxErrorItem[]>("syntax_errors", { doc, version });
// The statement and declaration at an offset and their neighbours (the editor's statement moves).
export const syntaxStatementAt = <T>(doc: number, offset: number) => invoke<T>("syntax_statement_at", { doc, offset });
// Answered only by a program started with --e2e-hooks.
export const e2eEcho = () => invoke("e2e_echo", {});
