// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { mount, type Mounted } from "../../components/testing";
import { EMPTY_VCS_STATE, vcsState, type GitOperationKind, type StatusRecord } from "../state";
import { HistoryHost, OperationBanner, resolvedActions } from "./HistoryHost";
import { historyDialog } from "./operations";
import type { PlanCommit } from "./plan";

const REPO = "/work/historyhost-repo";

function inProgress(
  operation: GitOperationKind,
  conflicted: readonly string[],
  head: string | null = "main",
  busy: string | null = null,
) {
  const status: StatusRecord[] = conflicted.map((p) => ({
    path: `${REPO}/${p}`,
    relPath: p,
    staged: null,
    unstaged: "conflicted",
    renamedFrom: null,
  }));
  vcsState.set({
    ...EMPTY_VCS_STATE,
    available: true,
    root: REPO,
    roots: [REPO],
    repo: REPO,
    operations: { [REPO]: operation },
    status,
    statusLoaded: true,
    branch: { head, headCommit: "a".repeat(40), upstream: null, ahead: 0, behind: 0, operation },
    remoteBusy: busy,
  });
}

const buttonsIn = (root: Element | null) =>
  [...(root?.querySelectorAll("button") ?? [])].map(
    (b) => [b.textContent?.trim() ?? "", (b as HTMLButtonElement).disabled] as const,
  );

function typeInto(input: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

let mounted: Mounted[] = [];
const show = (node: Parameters<typeof mount>[0]) => mounted.push(mount(node));

afterEach(() => {
  act(() => historyDialog.set(null));
  mounted.forEach((m) => m.unmount());
  mounted = [];
  vcsState.set(EMPTY_VCS_STATE);
  document.body.innerHTML = "";
});

describe("the operation banner", () => {
  test("shows the title, the conflicts and the steps each operation allows", () => {
    show(<OperationBanner />);
    const banner = () => document.querySelector(".vcs-op-banner");
    const cases: [GitOperationKind, string[], string | null, string | null, string, (readonly [string, boolean])[]][] =
      [
        [
          "merge",
          ["a.txt"],
          "main",
          null,
          "Merging main · 1 conflict",
          [
            ["Resolve…", false],
            ["Abort", false],
          ],
        ],
        ["merge", [], "main", null, "Merging main · commit to conclude", [["Abort", false]]],
        [
          "rebase",
          ["a.txt", "b.txt"],
          null,
          null,
          "Rebasing · 2 conflicts",
          [
            ["Resolve…", false],
            ["Continue", true],
            ["Skip", false],
            ["Abort", false],
          ],
        ],
        [
          "cherry-pick",
          [],
          "main",
          null,
          "Cherry-picking main",
          [
            ["Continue", false],
            ["Abort", false],
          ],
        ],
        [
          "revert",
          [],
          "main",
          "Fetching",
          "Reverting main",
          [
            ["Continue", true],
            ["Abort", true],
          ],
        ],
        [
          "am",
          [],
          "dev",
          null,
          "Applying patches to dev",
          [
            ["Continue", false],
            ["Skip", false],
            ["Abort", false],
          ],
        ],
      ];
    for (const [op, conflicted, head, busy, title, buttons] of cases) {
      act(() => inProgress(op, conflicted, head, busy));
      expect(banner()?.querySelector(".vcs-op-banner-title")?.textContent).toBe(title);
      expect(buttonsIn(banner())).toEqual(buttons);
    }
    act(() => vcsState.update((s) => ({ ...s, operations: {} })));
    expect(banner()).toBeNull();
  });

  test("offers a commit after a merge's conflicts, continue and abort after the others", () => {
    expect(resolvedActions("merge")?.map((a) => a.label)).toEqual(["Commit…"]);
    expect(resolvedActions("rebase")?.map((a) => a.label)).toEqual(["Continue Rebase", "Abort Rebase"]);
    expect(resolvedActions("")).toBeUndefined();
  });
});

describe("the history dialogs", () => {
  test("the reset from the menu refuses a target that reads as an option", () => {
    inProgress("merge", []);
    show(<HistoryHost />);
    act(() => historyDialog.set({ kind: "reset", repo: REPO, commit: null }));
    const dialog = document.querySelector('[role="dialog"]')!;
    const target = dialog.querySelector("input.tk-input") as HTMLInputElement;
    expect(target.value).toBe("HEAD");
    const reset = () =>
      [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Reset") as HTMLButtonElement;
    expect(reset().disabled).toBe(false);
    act(() => typeInto(target, "--hard"));
    expect(dialog.textContent).toContain('A revision cannot start with "-"');
    expect(reset().disabled).toBe(true);
    act(() => typeInto(target, "HEAD~2"));
    expect(reset().disabled).toBe(false);
    expect([...dialog.querySelectorAll('input[type="radio"]')].map((r) => (r as HTMLInputElement).checked)).toEqual([
      false,
      true,
      false,
      false,
    ]);
  });

  test("the interactive rebase starts only once the plan changes something and has no problem", () => {
    const commits: PlanCommit[] = ["one", "two", "three"].map((summary, i) => ({
      id: `${i + 1}`.repeat(40),
      parents: [`${i}`.repeat(40)],
      summary,
      message: `${summary}\n`,
      timeMs: i,
    }));
    show(<HistoryHost />);
    act(() => historyDialog.set({ kind: "rebase", repo: REPO, range: { base: "0".repeat(40), commits } }));
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h1, h2")?.textContent).toBe("Rebasing 3 commits onto 00000000");
    const start = () =>
      [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Start Rebasing") as HTMLButtonElement;
    const selects = () => [...dialog.querySelectorAll("select")] as HTMLSelectElement[];
    expect(start().disabled).toBe(true);
    const choose = (i: number, value: string) =>
      act(() => {
        selects()[i].value = value;
        selects()[i].dispatchEvent(new Event("change", { bubbles: true }));
      });
    choose(0, "fixup");
    expect(dialog.textContent).toContain("The first commit cannot be fixed up into a previous one");
    expect(start().disabled).toBe(true);
    choose(0, "pick");
    choose(2, "reword");
    const message = dialog.querySelector("textarea") as HTMLTextAreaElement;
    expect(message.value).toBe("three");
    expect(start().disabled).toBe(true);
    act(() => typeInto(message, " "));
    expect(dialog.textContent).toContain("A reworded commit needs a message");
    act(() => typeInto(message, "three, reworded"));
    expect(start().disabled).toBe(false);
    // Moving a row changes the order: the plan no longer matches the commits.
    choose(2, "pick");
    expect(start().disabled).toBe(true);
    const moveDown = [...dialog.querySelectorAll("button")].find(
      (b) => b.textContent === "Move Down",
    ) as HTMLButtonElement;
    act(() => moveDown.click());
    expect([...dialog.querySelectorAll(".vcs-rebase-subject")].map((e) => e.textContent)).toEqual([
      "two",
      "one",
      "three",
    ]);
    expect(start().disabled).toBe(false);
  });
});
