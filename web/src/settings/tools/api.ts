// What the tools page calls besides the installer: the language servers of a thread and their restart,
// so a server that was missing its program starts again once the program is installed (the editor's
// status item and install notices call the same).
import { invoke } from "../../ipc";

export type ServerStatus = "starting" | "ready" | "busy" | "crashed" | "stopped" | "missing" | "misconfigured";
// The limit a crashed server went past: it was stopped as misbehaving and waits for a restart.
export type StopReason =
  "diagnosticDocuments" | "diagnosticBytes" | "unreadBytes" | "serverRequests" | "pendingRequests" | "progressReports";

export interface ServerInfo {
  id: number;
  name: string;
  root: string;
  languages: string[];
  status: ServerStatus;
  message?: string | null;
  installTool?: string | null;
  // Missing only because the project is not trusted: trusting it lets the repository's program run.
  untrusted?: boolean;
  reason?: StopReason | null;
  // The capabilities its `initialize` answer offers ("hoverProvider", …); absent until it answered.
  offers?: string[];
}

export const lspServers = (threadId: string) => invoke<ServerInfo[]>("lsp_servers", { threadId });
export const lspRestart = (server: number) => invoke<void>("lsp_restart", { server });

export { toolsCancel, toolsInstall, toolsList, toolsUninstall, type ToolInfo } from "../../tools/api";
