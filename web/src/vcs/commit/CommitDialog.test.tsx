// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { mount } from "../../components/testing";
import { commitState, initialCommitState } from "../state";
import { CommitDialog } from "./CommitDialog";
import { closeCommitDialog, openCommitDialog } from "./surface";

const buttons = () => [...document.querySelectorAll("button")].map((b) => b.textContent?.trim() ?? "");

afterEach(() => {
  act(() => closeCommitDialog());
  commitState.set(initialCommitState());
  document.body.innerHTML = "";
});

describe("the commit dialog", () => {
  test("opens once with the changes, the options and the commit buttons, and Cancel closes it", () => {
    mount(<CommitDialog changes={<div id="changes-tree">tree</div>} />);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    act(() => {
      commitState.update((s) => ({ ...s, tab: "shelf" }));
      openCommitDialog();
      openCommitDialog();
    });
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(document.querySelector('[role="dialog"] h1')?.textContent).toBe("Commit Changes");
    expect(document.getElementById("changes-tree")).not.toBeNull();
    expect(document.querySelector('input[aria-label="Author"]')).not.toBeNull();
    expect(commitState.get().tab).toBe("changes");
    expect(buttons()).toEqual(expect.arrayContaining(["Commit", "Commit and Push…", "Cancel"]));
    const cancel = [...document.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!;
    act(() => cancel.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  test("shows the problems with Commit Anyway until the message changes", () => {
    mount(<CommitDialog />);
    act(() => {
      openCommitDialog();
      commitState.update((s) => ({
        ...s,
        message: "Fix",
        checkProblems: [{ title: "TODO", text: "1 TODO item found in the changed lines:" }],
      }));
    });
    expect(buttons()).toContain("Commit Anyway");
    expect(document.body.textContent).toContain("1 TODO item found in the changed lines:");
    act(() => commitState.update((s) => ({ ...s, message: "Fix it" })));
    expect(buttons()).not.toContain("Commit Anyway");
    expect(commitState.get().checkProblems).toEqual([]);
    act(() => commitState.update((s) => ({ ...s, amend: true })));
    expect(buttons()).toContain("Amend Commit");
    expect(buttons()).toContain("Amend and Push…");
  });
});
