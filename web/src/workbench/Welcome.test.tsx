// @vitest-environment happy-dom
// The Projects page shows nothing until the recent list and the home folder have arrived; a home
// folder that cannot be read, or reads empty, is unknown and the paths are shown whole.
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { mount, type Mounted } from "../components/testing";
import { setIpcContext } from "../ipc";
import { answerCommands } from "../ipc/testing";
import { projectsState } from "../projects/store";
import { shellState, startShellState } from "../shell/store";
import { Welcome } from "./Welcome";

const RECENT = [
  { id: "p1", name: "app", root: "/home/me/code/app", missing: false, lastOpenedAt: "2026-12-30T10:00:00Z" },
];
const STARTING_SHELL = shellState.get();
const STARTING_PROJECTS = projectsState.get();

let mounted: Mounted | null = null;
let stop: (() => void) | null = null;

afterEach(() => {
  stop?.();
  mounted?.unmount();
  mounted = stop = null;
  setIpcContext(null);
  shellState.set(STARTING_SHELL);
  projectsState.set(STARTING_PROJECTS);
  document.body.innerHTML = "";
});

// The shell's answer to the home lookup, given when `answer` is called; other commands are unknown.
function shellWithHome(): { answer: (status: number, body: unknown) => Promise<void> } {
  let give: (r: Response) => void = () => {};
  const home = new Promise<Response>((done) => (give = done));
  answerCommands((cmd) => (cmd === "path:resolve_directory" ? home : [400, { error: `command ${cmd} not found` }]));
  return {
    answer: async (status, body) => {
      give(new Response(JSON.stringify(body), { status }));
      await act(async () => {
        while (!shellState.get().homeRead) await new Promise((done) => setTimeout(done, 0));
      });
    },
  };
}

const projectsPage = () => mounted!.container.querySelector('section.welcome-main[aria-label="Projects"]')!;
const shownPaths = () => [...projectsPage().querySelectorAll(".welcome-row-path")].map((e) => e.textContent);

describe("the welcome screen's Projects page", () => {
  test.each([
    ["the home folder", 200, "/home/me", ["~/code/app"]],
    ["an empty answer", 200, "", ["/home/me/code/app"]],
    ["a failed lookup", 400, { error: "no home here" }, ["/home/me/code/app"]],
  ])("waits for the home folder, then lists the paths for %s", async (_name, status, body, paths) => {
    const shell = shellWithHome();
    projectsState.update((s) => ({ ...s, recent: RECENT, recentReady: true }));
    stop = startShellState();
    mounted = mount(<Welcome />);
    expect(projectsPage().querySelector(".welcome-list, .welcome-landing")).toBeNull();
    await shell.answer(status, body);
    expect(shownPaths()).toEqual(paths);
  });

  test("with no recent project shows the landing once the home folder is read", async () => {
    const shell = shellWithHome();
    projectsState.update((s) => ({ ...s, recent: [], recentReady: true }));
    stop = startShellState();
    mounted = mount(<Welcome />);
    expect(projectsPage().querySelector(".welcome-landing")).toBeNull();
    await shell.answer(200, "/home/me");
    expect(projectsPage().querySelector(".welcome-landing")).not.toBeNull();
  });
});

// Its menus are drawn in the portal layer, outside the screen: they are styled by the root's mark.
test("the root is marked while the screen shows, and no longer once it goes", async () => {
  const shell = shellWithHome();
  projectsState.update((s) => ({ ...s, recent: RECENT, recentReady: true }));
  stop = startShellState();
  mounted = mount(<Welcome />);
  await shell.answer(200, "/home/me");
  expect(document.documentElement.hasAttribute("data-welcome")).toBe(true);
  mounted.unmount();
  mounted = null;
  expect(document.documentElement.hasAttribute("data-welcome")).toBe(false);
});
