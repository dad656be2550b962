// The first loads of a workbench window ask the back end for these commands, in these groups.
import { afterEach, expect, it } from "vitest";
import { setIpcContext } from "../ipc";
import { FIRST_LOADS } from "./WorkbenchStartup";

afterEach(() => setIpcContext(null));

it("asks the thread catalog, the window's context with its project lists, and the UI state", async () => {
  const asked = async (group: Array<() => Promise<unknown>>) => {
    const cmds: string[] = [];
    setIpcContext({
      token: "t",
      label: "main",
      baseUrl: "http://127.0.0.1:9",
      fetch: (async (_url: string, init: RequestInit) => {
        cmds.push(JSON.parse(String(init.body)).cmd);
        return new Response("null", { status: 200 });
      }) as typeof fetch,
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
