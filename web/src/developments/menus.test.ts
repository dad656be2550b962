import { describe, expect, test } from "vitest";
import { findItem, type MenuItem } from "../floor/menus";
import { developmentItems } from "./menus";

const find = (items: MenuItem[], id: string) => findItem([{ id: "file", label: "File", items }], id);
const noop = () => {};

describe("File › New's development entries", () => {
  test.each([
    [null, true],
    ["p1", false],
  ])("New Development with project %s is disabled: %s", (projectId, off) => {
    expect(find(developmentItems({ projectId }, { newDevelopment: noop }), "file.newDevelopment")?.disabled).toBe(off);
  });

  test("the offered role sets, each waiting for a selected development", () => {
    const launched: string[] = [];
    const state = { projectId: "p", launchSets: [{ id: "pair", name: "Pair" }] };
    const handlers = { newDevelopment: noop, newLaunch: (id: string) => launched.push(id) };
    const waiting = find(developmentItems(state, handlers), "file.newLaunch.pair");
    expect([waiting?.label, waiting?.disabled]).toEqual(["Launch (select a development first)", true]);
    const ready = find(developmentItems({ ...state, developmentSelected: true }, handlers), "file.newLaunch.pair");
    expect([ready?.label, ready?.disabled]).toEqual(["Launch Pair…", false]);
    ready?.run?.();
    expect(launched).toEqual(["pair"]);
  });
});
