// What the tools page calls besides the installer: the language servers of the settings window's
// thread, so a server that was missing its program starts again once the program is installed.
import { invoke } from "../../ipc";

export interface ThreadServer {
  id: number;
  name: string;
  status: string;
  installTool?: string | null;
}

export const threadServers = (threadId: string) => invoke<ThreadServer[]>("lsp_servers", { threadId });
export const restartServer = (server: number) => invoke<void>("lsp_restart", { server });

export {
  toolsCancel,
  toolsInstall,
  toolsList,
  toolsUninstall,
  type InstallEvent,
  type ToolInfo,
} from "../../tools/api";
