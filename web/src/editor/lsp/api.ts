// The language servers' commands and events as the editor uses them. Positions are 0-based lines and
// UTF-16 columns.
import { logFailure } from "../../floor/notifications";
import {
  invoke,
  invokeWithChannel,
  listenHere,
  onStreamReopened,
  send,
  subscribe,
  WindowMessage,
  type UnlistenFn,
} from "../../ipc";
import type { ServerStatus, StopReason } from "../../settings/tools/api";

// The servers' own notices, followed until unlistened; a subscription that fails is logged.
function followed<T>(event: string, h: (payload: T) => void): UnlistenFn {
  return subscribe<T>(
    event,
    (r) => h(r.payload),
    (e) => logFailure("the notices of the language servers could not be followed", e),
  );
}

export interface Position {
  line: number;
  character: number;
}
export interface Range {
  start: Position;
  end: Position;
}

export type { ServerInfo, ServerStatus } from "../../settings/tools/api";

export interface CompletionItem {
  label: string;
  kind?: number;
  detail?: string;
  labelDetails?: { detail?: string; description?: string };
  sortText?: string;
  filterText?: string;
  insertText?: string;
  insertTextFormat?: number;
  textEdit?: { range?: Range; insert?: Range; replace?: Range; newText: string };
  additionalTextEdits?: { range: Range; newText: string }[];
  deprecated?: boolean;
  preselect?: boolean;
  documentation?: string | { kind?: string; value: string };
  server?: number;
  // The server's own, sent back when the item is resolved.
  data?: unknown;
}

interface CompletionList {
  items: CompletionItem[];
  isIncomplete: boolean;
}

export interface SignatureHelp {
  signatures: {
    label: string;
    documentation?: string | { value: string };
    parameters?: { label: string | [number, number]; documentation?: string | { value: string } }[];
    activeParameter?: number;
  }[];
  activeSignature?: number;
  activeParameter?: number;
}

export type HoverContents = string | { kind?: string; language?: string; value: string } | HoverContents[];
interface Hover {
  contents: HoverContents;
  range?: Range;
}

export interface Location {
  uri: string;
  range: Range;
  targetUri?: string;
  targetRange?: Range;
  targetSelectionRange?: Range;
}

export interface Diagnostic {
  range: Range;
  severity?: number | string;
  message: string;
  code?: string | number;
  source?: string;
  tags?: (number | string)[];
}

export interface DiagnosticsEvent {
  threadId: string;
  path: string;
  source: string;
  items: Diagnostic[];
}

export interface HierarchyItem {
  name: string;
  kind?: number;
  detail?: string;
  uri: string;
  range: Range;
  selectionRange?: Range;
  // Where the calls are, in the caller (incoming) or in the item itself (outgoing).
  fromRanges?: Range[];
}

interface WorkspaceSymbol {
  name: string;
  kind?: number;
  containerName?: string;
  location: { uri: string; range?: Range };
}

export interface InlayHint {
  position: Position;
  label: string | { value: string; location?: { uri: string; range: Range } }[];
  kind?: number;
  paddingLeft?: boolean;
  paddingRight?: boolean;
}

interface InspectMessage {
  type: "started" | "file";
  total?: number;
  file?: { path: string; results: { source: string; items: Diagnostic[] }[] };
}

type Doc = { threadId: string; doc: number };

// `version`: the document's version with the edits not yet answered, which the back end waits for.
export const lspCompletion = (d: Doc, pos: Position, trigger: string | null, request: number, version?: number) =>
  invoke<CompletionList>("lsp_completion", {
    ...d,
    pos,
    request,
    ...(trigger ? { trigger } : {}),
    ...(version !== undefined ? { version } : {}),
  });
export const lspResolveCompletion = (d: Doc, item: CompletionItem) =>
  invoke<CompletionItem | null>("lsp_resolve_completion", { ...d, item });
export interface InlineItem {
  insertText: string | { kind?: string; value: string };
  range?: Range;
  kind?: string;
}
export const lspInlineCompletion = (d: Doc, pos: Position, request: number) =>
  invoke<InlineItem[]>("lsp_inline_completion", { ...d, pos, request, automatic: true });
export interface SemanticTokens {
  data: number[];
  tokenTypes: string[];
  tokenModifiers: string[];
}
export const lspSemanticTokens = (d: Doc, request: number) =>
  invoke<SemanticTokens | null>("lsp_semantic_tokens", { ...d, request });
export interface DocumentLink {
  range: Range;
  // A local file's path (and fragment), or else a web address.
  path: string | null;
  fragment: string | null;
  url: string | null;
  tooltip: string | null;
}
export const lspDocumentLinks = (d: Doc, request: number) =>
  invoke<DocumentLink[]>("lsp_document_links", { ...d, request });
export const lspSignatureHelp = (d: Doc, pos: Position, trigger: string | null) =>
  invoke<SignatureHelp | null>("lsp_signature_help", { ...d, pos, ...(trigger ? { trigger } : {}) });
export const lspHover = (d: Doc, pos: Position, request: number) =>
  invoke<Hover | null>("lsp_hover", { ...d, pos, request });
export const lspGoto = (d: Doc, pos: Position, kind: "definition" | "declaration" | "typeDefinition") =>
  invoke<Location[]>("lsp_goto", { ...d, pos, kind });
// The Java server's source file (an absolute path) or "jdt://contents/" URI of a class file.
export const lspResolveClassFile = (threadId: string, path: string) =>
  invoke<string>("lsp_resolve_class_file", { threadId, path });
// `projectWide`: the project's files that name the symbol are searched too, opened in the server for it.
export const lspReferences = (d: Doc, pos: Position, request: number, projectWide = true) =>
  invoke<{ locations: Location[]; classified?: { location: Location; access: string | null }[]; incomplete?: string }>(
    "lsp_references",
    { ...d, pos, includeDeclaration: false, projectWide, request },
  );
export const lspCallHierarchy = (d: Doc, pos: Position, direction: "incoming" | "outgoing") =>
  invoke<{ items: HierarchyItem[]; incomplete: string | null }>("lsp_call_hierarchy", { ...d, pos, direction });
export const lspWorkspaceSymbols = (threadId: string, query: string, request: number) =>
  invoke<WorkspaceSymbol[]>("lsp_workspace_symbols", { threadId, query, request });
export const lspDocumentHighlights = (d: Doc, pos: Position, request?: number) =>
  invoke<{ range: Range; kind?: number }[]>("lsp_document_highlights", { ...d, pos, request });
export const lspInlayHints = (d: Doc, range: Range, request: number) =>
  invoke<InlayHint[]>("lsp_inlay_hints", { ...d, range, request });
export const lspResendDiagnostics = (threadId: string) => invoke<void>("lsp_resend_diagnostics", { threadId });
export const lspCodeLens = <T>(d: Doc, request: number) => invoke<T>("lsp_code_lens", { ...d, request });
export const gitBlame = <T>(root: string, path: string) => invoke<T>("git_blame", { root, path });
export const onLspRefresh = (h: (e: { server: number; kind: string }) => void): UnlistenFn =>
  subscribe("lsp_refresh", (r) => h(r.payload as never));

export function inspectCode(
  threadId: string,
  request: number,
  scope: { kind: "root" } | { kind: "file" | "folder"; root: string; path: string },
  onMessage: (m: InspectMessage) => void,
): Promise<void> {
  // The files' results travel on the event stream and the answer apart: the answer waits for them,
  // or a loaded machine's run ends with files still on the way.
  return invokeWithChannel<void, InspectMessage>("inspect_code", { threadId, request, scope }, "onEvent", onMessage, {
    drained: true,
  });
}

export const onDiagnostics = (h: (e: DiagnosticsEvent) => void): UnlistenFn =>
  subscribe<DiagnosticsEvent>("diagnostics", (r) => h(r.payload));
export const onLanguageServer = (
  h: (e: {
    threadId: string;
    server: number;
    status: ServerStatus;
    message?: string | null;
    untrusted?: boolean;
    reason?: StopReason | null;
  }) => void,
): UnlistenFn => followed("language_server", h);
export const onLanguageServerRemoved = (h: (e: { threadId: string; server: number }) => void): UnlistenFn =>
  followed("language_server_removed", h);
// The event stream was dropped and opened again: the servers' events sent meanwhile are lost.
export const onServerEventsMissed = (h: () => void): UnlistenFn => onStreamReopened(h);
export const onLspMessage = (
  h: (e: { threadId: string; server: number; kind: string; message: string }) => void,
): UnlistenFn => followed("lsp_message", h);
export const onLanguageServerWarning = (
  h: (e: { threadId: string; server: number; name: string; message: string; installTool?: string }) => void,
): UnlistenFn => followed("language_server_warning", h);

// The inspections the problem stores have heard of, asked for by this window's settings window and
// answered to it.
export const onInspectionsAsked = (handler: () => void): UnlistenFn =>
  listenHere(WindowMessage.requestInspections, handler);
export const sendInspections = (to: string, known: Record<string, string[]>) =>
  send(to, WindowMessage.inspections, known);
