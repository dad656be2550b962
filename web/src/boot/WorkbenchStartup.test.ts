// The first loads of a workbench window ask the back end for these commands, in these groups.
import { afterEach, expect, it } from "vitest";
import { setIpcContext } from "../ipc";
import { answerCommands } from "../ipc/testing";
import { homeFolder } from "../shell/api";
import { EARLY_WORKBENCH_CALLS } from "./api";
import { FIRST_LOADS, startFirstLoads } from "./WorkbenchStartup";

afterEach(() => setIpcContext(null));

it("asks the thread catalog, the window's context with its project lists, and the UI state", async () => {
  const asked = async (group: Array<() => Promise<unknown>>) => {
    const cmds: string[] = [];
    answerCommands((cmd) => {
      cmds.push(cmd);
      return [200, null];
    });
    await Promise.allSettled(group.map((load) => load()));
    return cmds.sort();
  };
  expect(await asked(FIRST_LOADS.threads)).toEqual(["threads_list"]);
  expect(await asked(FIRST_LOADS.context)).toEqual([
    "projects_claimed_threads",
    "projects_list",
    "projects_recent",
    "window_context",
  ]);
  expect(await asked(FIRST_LOADS.uiState)).toEqual(["ui_state_load"]);
});

it("asks the home folder with the first loads, and the shell's own ask later takes that answer", async () => {
  const cmds: string[] = [];
  answerCommands((cmd) => {
    cmds.push(cmd);
    return [200, cmd === "path:resolve_directory" ? "/home/me" : null];
  });
  startFirstLoads();
  expect(cmds).toContain("path:resolve_directory");
  expect(await homeFolder()).toBe("/home/me");
  // The other first answers taken too, so none is left for a later test's call.
  await Promise.allSettled([...FIRST_LOADS.threads, ...FIRST_LOADS.context, ...FIRST_LOADS.uiState].map((l) => l()));
  expect(cmds.filter((cmd) => cmd === "path:resolve_directory")).toHaveLength(1);
  expect(cmds).toHaveLength(7);
});

it("sends the first loads as the very request the boot page sends before the entry runs", async () => {
  const bodies: string[] = [];
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: (async (_url: string, init: RequestInit) => {
      bodies.push(String(init.body));
      const { args } = JSON.parse(String(init.body));
      return new Response(JSON.stringify(args.calls.map(() => ({ ok: null }))), { status: 200 });
    }) as typeof fetch,
  });
  startFirstLoads();
  expect(bodies).toEqual([JSON.stringify({ cmd: "__calls", label: "main", args: { calls: EARLY_WORKBENCH_CALLS } })]);
  // Taken, so none is left for a later test's call.
  await Promise.allSettled([...FIRST_LOADS.threads, ...FIRST_LOADS.context, ...FIRST_LOADS.uiState].map((l) => l()));
  await homeFolder();
});
