// The MCP switch of the main window: its status, the call in flight, and the start-up phase that
// holds agent terminals back until a saved "on" has been restored.
import { Store } from "../state";
import { text } from "../i18n";
import { reportFailure } from "../floor/notifications";
import { restoredUiState, updateUiMembers } from "../uistate/store";
import { mcpSetEnabled, type McpSwitchStatus } from "./api";

/** @testOnly */
export const MCP_PROBE_LIMIT_MS = 10_000;

interface McpSwitch {
  status: McpSwitchStatus;
  pending: boolean;
  phase: "unknown" | "probing" | "settled";
}

const INITIAL: McpSwitch = { status: { state: "off" }, pending: false, phase: "unknown" };
export const mcpSwitch = new Store<McpSwitch>(INITIAL);

/** @testOnly */
export interface McpSwitchDeps {
  setEnabled(enabled: boolean): Promise<McpSwitchStatus>;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

const realDeps: McpSwitchDeps = {
  setEnabled: mcpSetEnabled,
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

const settle = () => mcpSwitch.update((s) => (s.phase === "settled" ? s : { ...s, phase: "settled" }));

// One call: the answer replaces the status; a failure keeps it. Answers whether it was sent.
async function call(enabled: boolean, deps: McpSwitchDeps): Promise<boolean> {
  if (mcpSwitch.get().pending) return false;
  mcpSwitch.update((s) => ({ ...s, pending: true }));
  try {
    const status = await deps.setEnabled(enabled);
    mcpSwitch.update((s) => ({ ...s, status }));
  } catch (e) {
    reportFailure(text(enabled ? "mcp.startFailed" : "mcp.stopFailed"), e);
  } finally {
    mcpSwitch.update((s) => ({ ...s, pending: false }));
  }
  return true;
}

// The menu entry: start saves the choice, stop removes it.
export function toggleMcpSwitch(deps: McpSwitchDeps = realDeps): void {
  const { status, pending } = mcpSwitch.get();
  if (pending) return;
  const enable = status.state !== "active";
  updateUiMembers({ mcp: enable ? { enabled: true } : undefined });
  void call(enable, deps);
}

// Once the window's UI state is restored: a saved "on" is probed, at most 10 s before sessions may
// start anyway. Answers the teardown.
export function startMcpSwitch(deps: McpSwitchDeps = realDeps): () => void {
  mcpSwitch.set(INITIAL);
  let timer: unknown = null;
  let off: (() => void) | null = null;
  const restored = (members: ReturnType<typeof restoredUiState.get>) => {
    if (!members || mcpSwitch.get().phase !== "unknown") return;
    if (members.mcp?.enabled !== true) {
      settle();
      return;
    }
    mcpSwitch.update((s) => ({ ...s, phase: "probing" }));
    timer = deps.setTimer(settle, MCP_PROBE_LIMIT_MS);
    void call(true, deps).finally(() => {
      deps.clearTimer(timer);
      settle();
    });
  };
  off = restoredUiState.subscribe(() => restored(restoredUiState.get()));
  restored(restoredUiState.get());
  return () => {
    off?.();
    if (timer !== null) deps.clearTimer(timer);
  };
}

// Resolves once agent terminals may be created.
export function mcpSettled(): Promise<void> {
  if (mcpSwitch.get().phase === "settled") return Promise.resolve();
  return new Promise((resolve) => {
    const off = mcpSwitch.subscribe(() => {
      if (mcpSwitch.get().phase !== "settled") return;
      off();
      resolve();
    });
  });
}

// The indicator's tooltip and accessible name; null for none.
export function mcpIndicatorTip(status: McpSwitchStatus): string | null {
  if (status.state === "active") return text("mcp.status.active", { server: status.server ?? "" });
  if (status.state !== "unavailable" || !status.reason) return null;
  const { code, path, detail } = status.reason;
  const base = text(`mcp.status.unavailable.${code}`, { path });
  return detail ? text("mcp.status.detail", { text: base, detail }) : base;
}
