// Installing a missing server's program from the editor (its notice, the status widget's menu, the
// server's warning) through the tools installer: one install per tool at a time, its progress shown
// where it was asked, and on success the servers that missed it restarted in every thread the page
// follows.
import { dropped, orAbsent } from "../../floor/drops";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { platform } from "../../keymap/api";
import { lspRestart, lspServers } from "../../settings/tools/api";
import { Store } from "../../state";
import { toolsCancel, toolsInstall, toolsList, type InstallSourceKind, type ToolInfo } from "../../tools/api";
import { installEvent, installStarted, progressText, type InstallState } from "../../tools/install";
import { type ServerInfo } from "./api";

// The installer's catalogue, asked once and again after each install.
export const toolCatalog = new Store<readonly ToolInfo[] | null>(null);
let loads = 0;

export function loadTools(force = false): void {
  if (!force && (toolCatalog.get() !== null || loads > 0)) return;
  const n = ++loads;
  toolsList().then(
    (tools) => n === loads && toolCatalog.set(tools),
    (e: unknown) => {
      if (n === loads) toolCatalog.set([]);
      logFailure("the tools could not be listed", e);
    },
  );
}

export const toolNamed = (name: string) => toolCatalog.get()?.find((t) => t.name === name) ?? null;

export const toolOf = (s: Pick<ServerInfo, "name" | "installTool">) => s.installTool || s.name;

// A server whose program the installer can put in place now.
export function installable(s: ServerInfo): ToolInfo | null {
  if (s.status !== "missing" || s.untrusted) return null;
  const t = toolNamed(toolOf(s));
  return t && t.state === "notInstalled" && t.canInstall ? t : null;
}

export const originText = (origin: InstallSourceKind) => text(`tools.origin.${origin}`);
export const networkNote = (t: ToolInfo) => text(t.managerNetwork ? "tools.network.manager" : "tools.network.release");

// The tools installed from the editor in this page's life.
export const installedTools = new Store<ReadonlySet<string>>(new Set());

type EditorInstall = InstallState & { request: string };
export const installs = new Store<ReadonlyMap<string, EditorInstall>>(new Map());

let counter = 0;

const put = (tool: string, change: (s: EditorInstall) => EditorInstall | null) =>
  installs.update((m) => {
    const now = m.get(tool);
    if (!now) return m;
    const next = new Map(m);
    const changed = change(now);
    if (changed) next.set(tool, changed);
    else next.delete(tool);
    return next;
  });

const TEXTS = {
  network: (tool: string) => text("tools.error.network", { tool }),
  failed: (tool: string, message: string) => text("tools.error.failed", { tool, message }),
};

export function installLine(s: InstallState): string {
  return progressText(s, {
    progress: (received, total) => text("tools.progress", { received, total }),
    progressUnknown: (received) => text("tools.progressUnknown", { received }),
    working: (tool) => text("tools.working", { tool }),
  });
}

// The servers of every followed thread that miss this tool start again.
async function restartMissing(tool: string, threads: Iterable<string>): Promise<void> {
  for (const threadId of [...threads]) {
    const servers = await lspServers(threadId).catch(orAbsent([] as ServerInfo[]));
    for (const s of servers)
      if (s.status === "missing" && toolOf(s) === tool)
        await lspRestart(s.id).catch(dropped(`the language server ${s.id} could not be restarted after its install`));
  }
}

// `threads`: the threads the page follows when the install ends.
export async function installTool(tool: string, threads: () => Iterable<string>): Promise<void> {
  if (installs.get().has(tool)) return;
  const request = `server-notice-${++counter}`;
  installs.update((m) => new Map(m).set(tool, { ...installStarted(tool), request }));
  try {
    await toolsInstall(tool, request, (event) => put(tool, (s) => ({ ...installEvent(s, event, TEXTS), request })));
    put(tool, () => null);
    installedTools.update((t) => new Set([...t, tool]));
    notifyWindow({ level: "info", group: "tools", title: text("tools.installed", { tool }) });
    loadTools(true);
    await restartMissing(tool, threads()).catch((e: unknown) =>
      logFailure(`the servers missing ${tool} were not restarted`, e),
    );
  } catch (e) {
    const s = installs.get().get(tool);
    put(tool, () => null);
    const title = s?.cancelled
      ? text("tools.cancelled", { tool })
      : (s?.error ?? text("tools.error.failed", { tool, message: errorText(e) }));
    notifyWindow({ level: s?.cancelled ? "info" : "error", group: "tools", title });
    loadTools(true);
  }
}

export function cancelInstall(tool: string): void {
  const s = installs.get().get(tool);
  if (s) toolsCancel(s.request).catch((e: unknown) => logFailure("the installation could not be cancelled", e));
}

// A server's install hint as this system can follow it: Homebrew's part only on macOS.
export function platformHint(hint: string): string {
  if (platform === "macos" || !/\bbrew\b/.test(hint)) return hint;
  const parts = hint
    .replace(/\s*\(or brew install [^)]*\)/g, "")
    .split(/,\s*(?:or\s+)?/)
    .map((part) => part.trim())
    .filter((part) => part && !/(^|:\s*)brew install\b/.test(part));
  const kept = parts.length > 1 ? `${parts.slice(0, -1).join(", ")}, or ${parts[parts.length - 1]}` : (parts[0] ?? "");
  return /\bbrew\b/.test(kept) ? "" : kept;
}
