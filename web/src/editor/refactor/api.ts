// The commands refactoring, code actions and formatting ask of the back end.
import { invoke, type Args } from "../../ipc";

export const applyWorkspaceEdit = <T>(args: Args) => invoke<T>("apply_workspace_edit", args);
export const prepareWorkspaceEdit = <T>(args: Args) => invoke<T>("prepare_workspace_edit", args);
export const undoWorkspaceEdit = <T>(args: Args) => invoke<T>("undo_workspace_edit", args);
export const redoWorkspaceEdit = <T>(args: Args) => invoke<T>("redo_workspace_edit", args);
export const lspApplyCodeAction = <T>(args: Args) => invoke<T>("lsp_apply_code_action", args);
export const lspCodeActions = <T>(args: Args) => invoke<T>("lsp_code_actions", args);
export const lspExecuteCommand = <T>(args: Args) => invoke<T>("lsp_execute_command", args);
export const lspFormat = <T>(args: Args) => invoke<T>("lsp_format", args);
export const lspPrepareRename = <T>(args: Args) => invoke<T>("lsp_prepare_rename", args);
export const lspRename = <T>(args: Args) => invoke<T>("lsp_rename", args);
export const lspResolveCodeAction = <T>(args: Args) => invoke<T>("lsp_resolve_code_action", args);
