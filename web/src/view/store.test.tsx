// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, expect, test } from "vitest";
import { setIpcContext } from "../ipc";
import { applyView, changeView, resetViewStoreForTests, useViewSettings } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sent: unknown[] = [];

beforeEach(() => {
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:1",
    fetch: (async (_url: string, init: RequestInit) => {
      sent.push(JSON.parse(String(init.body)));
      return new Response("null", { status: 200 });
    }) as typeof fetch,
  });
  resetViewStoreForTests();
  localStorage.clear();
  delete document.documentElement.dataset.theme;
});

test("views follow the window's record; the theme can wait for the restored UI state", async () => {
  const seen: string[] = [];
  function Probe() {
    const { theme, terminalFont, tasksStyle } = useViewSettings();
    seen.push(`${theme} ${terminalFont.size} ${tasksStyle["--tk-text-xs"] ?? "-"}`);
    return null;
  }
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<Probe />));

  // Before the UI state is restored: fonts apply, the boot page's theme stays.
  document.documentElement.dataset.theme = "dark";
  act(() => void applyView({ terminal: { size: 18 } }, { theme: false }));
  expect(document.documentElement.dataset.theme).toBe("dark");

  await act(async () => void changeView({ theme: "dark", tasks: { size: 16 } }));
  expect(localStorage.getItem("tarnwick.theme")).toBe("dark");
  expect(seen).toEqual(["light 13 -", "light 18 -", "dark 13 16px"]);
  // Every window hears about it.
  expect(sent).toContainEqual({
    cmd: "__emit",
    label: "main",
    args: { event: "tarnwick://settings/view-changed", payload: { tasks: { size: 16 }, theme: "dark" } },
  });
  act(() => root.unmount());
});
