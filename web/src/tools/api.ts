// The tools installer's four commands: the catalogue with each tool's state, an install that streams
// its progress (a second install of the same tool joins the first), a removal, and a cancel.
import { invoke, invokeWithChannel } from "../ipc";

type ToolKind = "server" | "formatter" | "other";
export type InstallSourceKind =
  | "npm"
  | "pip"
  | "go"
  | "rustup"
  | "gem"
  | "dotnetTool"
  | "githubReleases"
  | "hashicorp"
  | "eclipse"
  | "openVsx"
  | "maven";

export interface ToolInfo {
  name: string;
  kind: ToolKind;
  binary: string;
  origin: InstallSourceKind;
  command: string;
  managerNetwork: boolean;
  state: "installed" | "notInstalled";
  managed: boolean;
  version?: string;
  path?: string;
  languages: string[];
  canInstall: boolean;
  unavailableReason?: string;
}

type InstallStage = "download" | "verify" | "extract" | "run";

export type InstallEvent =
  | { event: "started"; tool: string; origin: InstallSourceKind; command: string; managerNetwork: boolean }
  | { event: "step"; stage: InstallStage; detail: string }
  | { event: "output"; line: string }
  | { event: "progress"; received: number; total?: number }
  | { event: "finished"; tool: string }
  | { event: "cancelled"; tool: string }
  | { event: "failed"; tool: string; message: string; networkUnavailable: boolean };

export const toolsList = () => invoke<ToolInfo[]>("tools_list", {});

// `request` is the caller's own id for this install, the one toolsCancel takes.
// The install ends its events before it answers: the page learns "cancelled" before the refusal.
export const toolsInstall = (name: string, request: string, onEvent: (event: InstallEvent) => void) =>
  invokeWithChannel<ToolInfo, InstallEvent>("tools_install", { name, request }, "onEvent", onEvent, { drained: true });

export const toolsUninstall = (name: string) => invoke<ToolInfo>("tools_uninstall", { name });

export const toolsCancel = (request: string) => invoke<null>("tools_cancel", { request });
