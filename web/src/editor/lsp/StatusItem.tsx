// The status-bar widget of the language servers that serve the active file, with their restart.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { ContextMenu, type MenuEntry } from "../../components";
import { showFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { lspRestart } from "../../settings/tools/api";
import { useStore } from "../../state";
import { activeEditor } from "../service";
import { fileOf } from "./context";
import { type ServerInfo } from "./api";
import {
  cancelInstall,
  installable,
  installs,
  installTool,
  loadTools,
  platformHint,
  toolCatalog,
  toolOf,
} from "./install";
import { refreshServers, served, serversOf, watchedThreads, watchServers } from "./servers";

const RESTARTING = "Restarting…";

function stateName(s: ServerInfo): string {
  return text(`lsp.state.${s.status}`);
}

// A message whose last line is the back end's restart note shows the catalog's text instead.
function shownMessage(message: string | null | undefined): { text: string; restarting: boolean } | null {
  if (!message) return null;
  const lines = message.split("\n");
  if (lines[lines.length - 1].trim() !== RESTARTING) return { text: message, restarting: false };
  lines[lines.length - 1] = text("lsp.status.restarting");
  return { text: lines.join("\n"), restarting: true };
}

// What the tooltip says of a server: the catalog's text for a server stopped as misbehaving (the
// back end's message names the limit in its own words), else its message.
/** @testOnly */
export function serverNote(s: ServerInfo): { text: string; restarting: boolean } | null {
  if (s.reason) return { text: text(`lsp.reason.${s.reason}`), restarting: false };
  return shownMessage(s.status === "missing" && s.message ? platformHint(s.message) : s.message);
}

// A server not installed comes after the ones that serve the file (a fallback serves in its
// place): the label names what serves, the tooltip and the notice still tell of the missing one.
/** @testOnly */
export function widgetOrder(servers: readonly ServerInfo[]): ServerInfo[] {
  if (!served(servers)) return [...servers];
  const missing = servers.filter((s) => s.status === "missing");
  return [...servers.filter((s) => s.status !== "missing"), ...missing];
}

function statusLabel(servers: readonly ServerInfo[]): string {
  if (servers.length === 0) return text("editor.status.noServer");
  const first = text("lsp.status.label", { name: servers[0].name, state: stateName(servers[0]) });
  return servers.length === 1 ? first : text("lsp.status.more", { label: first, count: String(servers.length - 1) });
}

function useServersOf(threadId: string | null): ServerInfo[] {
  const [list, setList] = useState<ServerInfo[]>([]);
  useEffect(() => {
    if (!threadId) return setList([]);
    const watch = watchServers(threadId);
    setList(watch.store.get());
    const stop = watch.store.subscribe(() => setList(watch.store.get()));
    return () => {
      stop();
      watch.release();
    };
  }, [threadId]);
  return list;
}

export function LspStatusItem() {
  const editor = useStore(activeEditor);
  const ctx = editor && !editor.ctx.virtual ? editor.ctx : null;
  const all = useServersOf(ctx?.threadId ?? null);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  useStore(toolCatalog);
  const running = useStore(installs);
  const servers = ctx ? widgetOrder(serversOf(all, fileOf(ctx).absolute, ctx.language)) : [];
  const anyMissing = servers.some((s) => s.status === "missing");
  useEffect(() => {
    if (anyMissing) loadTools();
  }, [anyMissing]);
  if (!ctx) return null;
  const restarting = servers.some((s) => serverNote(s)?.restarting);
  const tooltip = servers
    .map((s) => {
      const m = serverNote(s);
      return `${text("lsp.status.detail", { name: s.name, state: stateName(s), root: s.root })}${m ? `: ${m.text}` : ""}`;
    })
    .join("\n");
  const restart = (s: ServerInfo) => () => void lspRestart(s.id).catch((e: unknown) => showFailure(e));
  const items: MenuEntry[] = [
    { label: text("lsp.status.menu", { path: fileOf(ctx).path }), disabled: true },
    ...(servers.length === 1
      ? [{ label: text("lsp.status.restart"), action: restart(servers[0]) }]
      : servers.map((s) => ({ label: text("lsp.status.restartNamed", { name: s.name }), action: restart(s) }))),
    ...[...new Set(servers.filter((s) => installable(s)).map(toolOf))].map((tool) =>
      running.has(tool)
        ? { label: text("lsp.status.cancelInstall", { tool }), action: () => cancelInstall(tool) }
        : { label: text("tools.installNamed", { tool }), action: () => void installTool(tool, watchedThreads) },
    ),
  ];
  const toggle = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setMenu(menu ? null : { x: r.left, y: Math.max(0, r.top - 30 * items.length - 8) });
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`frame-status-item frame-status-button lsp-status${restarting ? " lsp-status-restarting" : ""}`}
        title={tooltip || text("lsp.status.title")}
        aria-label={`${text("lsp.status.title")}: ${statusLabel(servers)}`}
        disabled={servers.length === 0}
        onClick={toggle}
        onMouseEnter={() => refreshServers(ctx.threadId)}
      >
        {statusLabel(servers)}
      </button>
      {menu && <ContextMenu at={menu} items={items} anchor={button.current} onClose={() => setMenu(null)} />}
    </>
  );
}
