import { afterEach, describe, expect, test, vi } from "vitest";
import { restoredUiState } from "../uistate/store";
import { membersFromRecord } from "../uistate/record";
import type { McpSwitchStatus } from "./api";
import {
  MCP_PROBE_LIMIT_MS,
  mcpIndicatorTip,
  mcpSettled,
  mcpSwitch,
  startMcpSwitch,
  toggleMcpSwitch,
  type McpSwitchDeps,
} from "./switch";

// Deps whose answers the test gives by hand, and whose one timer it fires.
function fakeDeps() {
  const calls: boolean[] = [];
  const answers: Array<(s: McpSwitchStatus) => void> = [];
  let timer: { run: () => void; ms: number } | null = null;
  const deps: McpSwitchDeps = {
    setEnabled: (enabled) => {
      calls.push(enabled);
      return new Promise((resolve) => answers.push(resolve));
    },
    setTimer: (run, ms) => (timer = { run, ms }),
    clearTimer: () => (timer = null),
  };
  return {
    deps,
    calls,
    answer: (s: McpSwitchStatus) => answers.shift()!(s),
    fire: () => timer?.run(),
    timerMs: () => timer?.ms,
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  restoredUiState.set(null);
});

describe("MCP switch start-up", () => {
  test("without a saved choice it settles at once, off", async () => {
    const f = fakeDeps();
    stop = startMcpSwitch(f.deps);
    expect(mcpSwitch.get().phase).toBe("unknown");
    restoredUiState.set(membersFromRecord({}));
    await mcpSettled();
    expect(mcpSwitch.get()).toMatchObject({ phase: "settled", status: { state: "off" } });
    expect(f.calls).toEqual([]);
  });

  test("a saved choice is probed; a server that never answers lets sessions start after 10 s", async () => {
    const f = fakeDeps();
    stop = startMcpSwitch(f.deps);
    restoredUiState.set(membersFromRecord({ mcp: { enabled: true } }));
    expect(mcpSwitch.get().phase).toBe("probing");
    expect(f.calls).toEqual([true]);
    expect(f.timerMs()).toBe(MCP_PROBE_LIMIT_MS);
    const settled = vi.fn();
    void mcpSettled().then(settled);
    await flush();
    expect(settled).not.toHaveBeenCalled();
    f.fire();
    await flush();
    expect(settled).toHaveBeenCalled();
    f.answer({ state: "active", server: "/opt/tarnwick-mcp" });
    await flush();
    expect(mcpSwitch.get().status.state).toBe("active");
  });

  test("no second call while one is pending", async () => {
    const f = fakeDeps();
    stop = startMcpSwitch(f.deps);
    restoredUiState.set(membersFromRecord({}));
    toggleMcpSwitch(f.deps);
    toggleMcpSwitch(f.deps);
    expect(f.calls).toEqual([true]);
    expect(mcpSwitch.get().pending).toBe(true);
    f.answer({ state: "active", server: "s" });
    await flush();
    toggleMcpSwitch(f.deps);
    expect(f.calls).toEqual([true, false]);
  });
});

test("indicator tips", () => {
  expect(mcpIndicatorTip({ state: "off" })).toBeNull();
  expect(mcpIndicatorTip({ state: "unavailable" })).toBeNull();
  expect(mcpIndicatorTip({ state: "active", server: "/a/tarnwick-mcp" })).toBe(
    "MCP server active: new agent sessions get it registered. Sessions already open are not affected. /a/tarnwick-mcp",
  );
  expect(mcpIndicatorTip({ state: "unavailable", reason: { code: "notFound", path: "/a/x" } })).toBe(
    "MCP server not available (notFound): there is no server at /a/x",
  );
  expect(mcpIndicatorTip({ state: "unavailable", reason: { code: "noAnswer", path: "/a/x", detail: "5 s" } })).toBe(
    "MCP server not available (noAnswer): /a/x did not answer in time — 5 s",
  );
});
