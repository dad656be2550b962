// The commands refactoring, code actions and formatting ask of the back end.
import { invoke, type Args } from "../../ipc";

export const applyWorkspaceEdit = <T>(args: Args) => invoke<T>("apply_workspace_edit", args);
export const prepareWorkspaceEdit = <T>(args: Args) => invoke<T>("prepare_workspace_edit", args);
export const undoWorkspaceEdit = <T>(args: Args) => invoke<T>("undo_workspace_edit", args);
export const redoWorkspaceEdit = <T>(args: Args) => invoke<T>("redo_workspace_edit", args);
export const workspaceEditRecoveries = <T>() => invoke<T>("workspace_edit_recoveries", {});
export const lspApplyCodeAction = <T>(args: Args) => invoke<T>("lsp_apply_code_action", args);
export const lspCodeActions = <T>(args: Args) => invoke<T>("lsp_code_actions", args);
export const lspCodeActionQuery = <T>(args: Args) => invoke<T>("lsp_code_action_query", args);
export const lspExecuteCommand = <T>(args: Args) => invoke<T>("lsp_execute_command", args);
export const lspExecuteCodeAction = <T>(args: Args) => invoke<T>("lsp_execute_code_action", args);
export const lspResolveCommand = <T>(args: Args) => invoke<T>("lsp_resolve_command", args);
export const formatExternal = <T>(args: Args) => invoke<T>("format_external", args);
export const lspFormat = <T>(args: Args) => invoke<T>("lsp_format", args);
export const lspPrepareRename = <T>(args: Args) => invoke<T>("lsp_prepare_rename", args);
export const lspRename = <T>(args: Args) => invoke<T>("lsp_rename", args);
export const lspResolveCodeAction = <T>(args: Args) => invoke<T>("lsp_resolve_code_action", args);

// What the syntax tree says about an open document (offsets are the page's, UTF-16).
export interface SyntaxPos {
  line: number;
  col: number;
}
export interface SyntaxRange {
  start: SyntaxPos;
  end: SyntaxPos;
}
interface SyntaxExpression {
  kind: string;
  range: SyntaxRange;
  literal?: "string" | "number" | "comment";
}
interface SyntaxNode {
  kind: string;
  range: SyntaxRange;
  ancestors: { kind: string; range: SyntaxRange }[];
}
export interface OutlineEntry {
  name: string;
  kind: string;
  range: SyntaxRange;
  selectionRange: SyntaxRange;
  children: OutlineEntry[];
}
export const syntaxExpressionAt = (doc: number, from: number, to: number) =>
  invoke<SyntaxExpression | null>("syntax_expression_at", { doc, from, to });
export const syntaxNodeAt = (doc: number, from: number, to: number) =>
  invoke<SyntaxNode | null>("syntax_node_at", { doc, from, to });
export const syntaxIdentifiers = (doc: number, name: string) =>
  invoke<{ range: SyntaxRange; role: string; kind: string; scope?: SyntaxRange }[]>("syntax_identifiers", {
    doc,
    name,
  });
// `version` as for the folds (editor/api).
export const syntaxLocals = (doc: number, offset: number, version?: number) =>
  invoke<{ name?: string; definition?: SyntaxRange; scope?: SyntaxRange; references: SyntaxRange[] }>("syntax_locals", {
    doc,
    offset,
    version,
  });
