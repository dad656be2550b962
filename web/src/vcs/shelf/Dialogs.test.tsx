// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { click, mount, type Mounted } from "../../components/testing";
import { closeEventStream, setIpcContext } from "../../ipc";
import { EMPTY_VCS_STATE, vcsState } from "../state";
import { ShelfDialogs } from "./Dialogs";
import { shelfDialog, stashList } from "./store";

const REPO = "/w/app";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

// The back end as a table of answers; every call is recorded. The refresh after an operation finds no
// repositories, and any other call answers null, so nothing is left waiting for the next test file.
function backEnd(answers: Record<string, (args: Record<string, unknown>) => unknown>): Call[] {
  const calls: Call[] = [];
  const fetch = vi.fn(
    (url: string, init: RequestInit = {}) =>
      new Promise<Response>((resolve) => {
        if (url.includes("/__ipc/events")) return;
        const { cmd, args } = JSON.parse(String(init.body));
        calls.push({ cmd, args });
        const answer = answers[cmd] ?? (cmd === "vcs_roots" ? () => [] : () => null);
        resolve(new Response(JSON.stringify(answer(args) ?? null), { status: 200 }));
      }),
  );
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
  return calls;
}

const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
const button = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label);
const byLabel = (label: string) => {
  const l = [...document.querySelectorAll("label")].find((x) => x.textContent === label);
  return (l?.htmlFor ? document.getElementById(l.htmlFor) : l?.querySelector("input")) as HTMLInputElement;
};

function type(el: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

let view: Mounted | null = null;
beforeEach(() => {
  document.body.innerHTML = "";
  vcsState.set({ ...EMPTY_VCS_STATE, available: true, root: REPO, roots: [REPO], repo: REPO, statusLoaded: true });
  view = mount(<ShelfDialogs />);
});
afterEach(() => {
  act(() => shelfDialog.set(null));
  view?.unmount();
  view = null;
  closeEventStream();
  setIpcContext(null);
  stashList.set({ items: [], loaded: false, error: null });
});

describe("unstashing", () => {
  test("a new branch sends pop and reinstate as true whatever the boxes said", async () => {
    const calls = backEnd({ vcs_stash_apply: () => null, vcs_stashes: () => [] });
    stashList.set({
      items: [{ repo: REPO, stash: { index: 0, message: "WIP on main: x", timeMs: 0 } }],
      loaded: true,
      error: null,
    });
    act(() => shelfDialog.set({ kind: "unstash" }));
    const pop = byLabel("Pop stash");
    expect(pop.checked).toBe(false);
    expect(button("Apply Stash")).toBeDefined();
    type(byLabel("As new branch:"), "rescue");
    expect(pop.checked).toBe(true);
    expect(pop.disabled).toBe(true);
    expect(byLabel("Reinstate index").checked).toBe(true);
    click(button("Create Branch")!);
    await settle();
    expect(calls.find((c) => c.cmd === "vcs_stash_apply")?.args).toEqual({
      repo: REPO,
      index: 0,
      pop: true,
      reinstateIndex: true,
      branch: "rescue",
    });
  });
});

describe("a patch from commits", () => {
  const log: Record<string, { id: string; shortId: string; summary: string; timeMs: number }> = {
    c2: { id: "c2", shortId: "c2short", summary: "Second: the newer one", timeMs: 2000 },
    c1: { id: "c1", shortId: "c1short", summary: "Fix: the parser!", timeMs: 1000 },
  };
  const answers = {
    vcs_log: (a: Record<string, unknown>) => [log[(a.query as { branch: string }).branch]],
    vcs_create_patch: () => "diff --git a/x b/x\n",
    vcs_write_patch: () => null,
  };

  test("one commit shows its id and summary and suggests its summary as the name", async () => {
    backEnd(answers);
    act(() => shelfDialog.set({ kind: "createPatch", origin: { from: "commits", repo: REPO, commits: ["c1"] } }));
    await settle();
    expect(dialog()?.textContent).toContain("c1short Fix: the parser!");
    expect(document.querySelector<HTMLInputElement>('input[aria-label="Patch file name"]')?.placeholder).toBe(
      "Fix_the_parser.patch",
    );
  });

  test("several commits are sent oldest first and the patch is written where the name says", async () => {
    const calls = backEnd(answers);
    act(() => shelfDialog.set({ kind: "createPatch", origin: { from: "commits", repo: REPO, commits: ["c2", "c1"] } }));
    await settle();
    expect(dialog()?.textContent).toContain("2 commits");
    const name = document.querySelector<HTMLInputElement>('input[aria-label="Patch file name"]')!;
    expect(name.placeholder).toBe("2_commits.patch");
    expect(button("Create")?.disabled).toBe(true);
    type(name, "both.patch");
    click(button("Create")!);
    await settle();
    expect(calls.find((c) => c.cmd === "vcs_create_patch")?.args).toEqual({
      repo: REPO,
      source: { from: "commits", commits: ["c1", "c2"], reverse: false },
    });
    expect(calls.find((c) => c.cmd === "vcs_write_patch")?.args).toEqual({
      path: `${REPO}/both.patch`,
      patch: "diff --git a/x b/x\n",
    });
  });
});

describe("applying a patch", () => {
  const file = (path: string, applies: boolean) => ({
    path,
    oldPath: null,
    kind: "modified",
    added: 2,
    removed: 1,
    binary: false,
    applies,
  });

  test.each([
    [[file("a", true), file("b", true)], "2 files in the patch", null],
    [
      [file("a", true), file("b", false)],
      "2 files in the patch",
      "1 file will be merged; conflicts are reported afterwards",
    ],
  ])("previews the files and hints at merging only when one does not apply", async (files, count, hint) => {
    backEnd({ vcs_patch_preview: () => files });
    act(() => shelfDialog.set({ kind: "applyPatch", source: "Clipboard", patch: "diff --git a/a b/a\n" }));
    await settle();
    expect(dialog()?.querySelector("h1")?.textContent).toBe("Apply Patch: Clipboard");
    expect(dialog()?.textContent).toContain(count);
    expect(dialog()?.querySelector(".vcs-patch-merge-hint")?.textContent ?? null).toBe(hint);
    const rows = [...dialog()!.querySelectorAll(".vcs-patch-preview li")];
    expect(rows.map((r) => r.getAttribute("title"))).toEqual(
      files.map((f) => (f.applies ? "Applies cleanly" : "Does not apply cleanly: a 3-way merge will be attempted")),
    );
  });
});
