// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { mount } from "../components/testing";
import { registerRailContribution } from "../floor/railMarks";
import { sessionMarks, type SessionMarks } from "../sessions/marks";
import { Store } from "../state";
import type { ThreadRecord } from "../threads/rail";
import { RailRow, rowState } from "./RailRow";

const stops: (() => void)[] = [];
afterEach(() => {
  stops.splice(0).forEach((s) => s());
  document.body.innerHTML = "";
});

const thread: ThreadRecord = { id: "t1", name: "First", state: "progress" };
const marksWith = (change: Partial<SessionMarks>): SessionMarks => ({ ...sessionMarks.get(), ...change });

function row(marks: SessionMarks, extra: { active?: boolean; developmentThreads?: string[] | null } = {}) {
  return (
    <RailRow
      thread={thread}
      developmentThreads={extra.developmentThreads ?? null}
      developmentName=""
      developmentGone={false}
      active={extra.active ?? false}
      roving={false}
      mark={null}
      marks={marks}
      sendingPrompt={false}
      unsent={false}
      news={false}
      rowRef={() => {}}
      onSelect={() => {}}
      onFocus={() => {}}
      onKeyDown={() => {}}
      onMenu={() => {}}
    />
  );
}

// Counts the row's draws through a badge contribution, which each draw asks.
function countingBadges(label: Store<string>) {
  let draws = 0;
  stops.push(
    registerRailContribution({
      id: "test.badges",
      order: 0,
      watch: [label as Store<unknown>],
      badges: () => {
        draws++;
        return [{ key: "b", label: label.get(), className: "test-badge" }];
      },
    }),
  );
  return () => draws;
}

describe("a rail row", () => {
  test.each([
    ["another thread's session starting", false, marksWith({ launching: { t2: true } }), {}],
    ["the same development's list given anew", false, sessionMarks.get(), { developmentThreads: ["t1", "t2"] }],
    ["its own session starting", true, marksWith({ launching: { t1: true } }), {}],
    ["its own session gone", true, marksWith({ absent: { t1: true } }), {}],
    ["it becoming the active one", true, sessionMarks.get(), { active: true }],
  ])("%s: drawn again: %s", (_name, drawn, marks, extra) => {
    const draws = countingBadges(new Store("badge"));
    const first = { developmentThreads: "developmentThreads" in extra ? ["t1", "t2"] : null };
    const mounted = mount(row(sessionMarks.get(), first));
    const before = draws();
    mounted.render(row(marks, { ...first, ...extra }));
    expect(draws() > before).toBe(drawn);
    mounted.unmount();
  });

  test("shows what a contribution's watched store changes to, though its props stay", () => {
    const label = new Store("one");
    countingBadges(label);
    const marks = sessionMarks.get();
    const mounted = mount(row(marks));
    expect(mounted.container.querySelector(".test-badge")?.textContent).toBe("one");
    act(() => label.set("two"));
    expect(mounted.container.querySelector(".test-badge")?.textContent).toBe("two");
    mounted.unmount();
  });

  test("shows its own session's spinner once it starts", () => {
    const mounted = mount(row(sessionMarks.get()));
    expect(mounted.container.querySelector(".tk-spinner")).toBeNull();
    mounted.render(row(marksWith({ launching: { t1: true } })));
    expect(mounted.container.querySelector(".tk-spinner")).not.toBeNull();
    mounted.unmount();
  });
});

describe("a rail row's state words", () => {
  const fresh: ThreadRecord = { id: "t2", name: "Fresh", state: "not_started" };
  const running = marksWith({ running: { t2: "claude" } });
  test.each([
    // A fresh thread whose agent came up and waits for its first prompt has started.
    ["not started, waiting", fresh, "waiting", "progress"],
    ["not started, working", fresh, "working", "progress"],
    ["not started, failed", fresh, "error", "progress"],
    ["no state, waiting", { id: "t2", name: "Fresh" }, "waiting", "progress"],
    // With no agent mark it reads as its record says.
    ["not started, no mark", fresh, null, "not_started"],
    ["done, waiting", { ...fresh, state: "done" }, "waiting", "done"],
  ] as const)("%s", (_, t, mark, shown) => {
    expect(rowState(t, running, mark)).toBe(shown);
  });
});
