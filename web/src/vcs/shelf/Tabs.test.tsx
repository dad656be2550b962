// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { mount, type Mounted } from "../../components/testing";
import { closeEventStream, setIpcContext } from "../../ipc";
import { commitSettings } from "../commit/settings";
import { DEFAULT_VCS_SETTINGS, vcsSettings } from "../settings/store";
import { commitState, EMPTY_VCS_STATE, initialCommitState, vcsState, vcsWindows } from "../state";
import { VcsCommitWindow, VcsGitWindow } from "../GitWindows";
import { showShelf } from "./open";
import { ShelfHost } from "./ShelfHost";
import { shelfList, stashList } from "./store";

const REPO = "/w/app";

// Two stashes and one shelf; any other call answers an empty list.
function backEnd(): void {
  const answers: Record<string, unknown> = {
    vcs_stashes: [
      { index: 0, message: "WIP on main: 1a2b3c4 Fix the parser", timeMs: 0 },
      { index: 1, message: "On dev: try it", timeMs: 0 },
    ],
    vcs_shelves: [{ id: "s1", name: "Half done", timeMs: 0, files: [{ path: "src/a.ts", kind: "modified" }] }],
  };
  const fetch = vi.fn(
    (url: string, init: RequestInit = {}) =>
      new Promise<Response>((resolve) => {
        if (url.includes("/__ipc/events")) return;
        const { cmd } = JSON.parse(String(init.body));
        resolve(new Response(JSON.stringify(answers[cmd] ?? []), { status: 200 }));
      }),
  );
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

const tabs = () => [...document.querySelectorAll('[role="tab"]')].map((t) => t.textContent);

let view: Mounted | null = null;
beforeEach(() => {
  document.body.innerHTML = "";
  backEnd();
  vcsState.set({ ...EMPTY_VCS_STATE, available: true, root: REPO, roots: [REPO], repo: REPO, statusLoaded: true });
  vcsWindows.update((w) => ({ ...w, commitShown: true }));
  commitSettings.update((s) => ({ ...s, nonModal: true }));
  commitState.set({ ...initialCommitState(), tab: "stashes" });
});
afterEach(() => {
  view?.unmount();
  view = null;
  closeEventStream();
  setIpcContext(null);
  vcsSettings.set(DEFAULT_VCS_SETTINGS);
  vcsWindows.update((w) => ({ ...w, commitShown: false, gitShown: false, gitTab: "log" }));
  commitSettings.update((s) => ({ ...s, nonModal: true }));
  commitState.set(initialCommitState());
  stashList.set({ items: [], loaded: false, error: null });
  shelfList.set({ entries: [], loaded: false, error: null, diffs: {} });
});

describe("the stash and shelf tabs of the Commit window", () => {
  test("a Stash and a Shelf tab with their counts; the stash shows its message without the branch", async () => {
    view = mount(
      <>
        <ShelfHost />
        <VcsCommitWindow />
      </>,
    );
    await settle();
    expect(tabs()).toEqual(["Commit", "Stash2", "Shelf1"]);
    const labels = [...document.querySelectorAll(".vcs-stash-list .tk-tree-label")].map((e) => e.textContent);
    expect(labels).toEqual(["1a2b3c4 Fix the parser", "try it"]);
    const details = [...document.querySelectorAll(".vcs-stash-list .tk-tree-detail")].map((e) => e.textContent);
    expect(details).toEqual(["main", "dev"]);
  });

  test("one Stashes and Shelves tab showing both when the settings combine them", async () => {
    vcsSettings.update((s) => ({ ...s, "git.combineStashAndShelf": true }));
    commitState.update((s) => ({ ...s, tab: "shelf" }));
    view = mount(
      <>
        <ShelfHost />
        <VcsCommitWindow />
      </>,
    );
    await settle();
    expect(tabs()).toEqual(["Commit", "Stashes and Shelves3"]);
    expect(document.querySelector(".vcs-stash-list")).not.toBeNull();
    expect(document.querySelector(".vcs-shelf-tree")?.textContent).toContain("Half done");
  });

  test("with the modal commit they are tabs of the Git window, and Show Shelf selects its tab", async () => {
    commitSettings.update((s) => ({ ...s, nonModal: false }));
    view = mount(
      <>
        <ShelfHost />
        <VcsCommitWindow />
        <VcsGitWindow />
      </>,
    );
    act(() => showShelf());
    await settle();
    expect(document.querySelector(".vcs-commit-window")).toBeNull();
    expect(tabs()).toEqual(["Local Changes", "Stash2", "Shelf1", "Log", "Console", "Worktrees"]);
    expect(document.querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe("Shelf1");
    expect(document.querySelector(".vcs-shelf-tree")?.textContent).toContain("Half done");
  });
});
