import { describe, expect, test } from "vitest";
import type { MenuItem } from "../../floor/menus";
import { gitMenu } from "./gitMenu";

describe("the Git menu", () => {
  const walk = (items: readonly MenuItem[]): Extract<MenuItem, { kind: "item" }>[] =>
    items.flatMap((i) => (i.kind === "item" ? [i, ...(i.items ? walk(i.items) : [])] : []));

  test("lists its entries with their submenus and runs each entry's action", () => {
    const ran: string[] = [];
    const actions = ["vcs.commit", "vcs.showLog", "vcs.createPatch"].map((id) => ({
      id,
      title: id,
      chord: id === "vcs.commit" ? "Ctrl+K" : undefined,
    }));
    const menu = gitMenu(actions, (id) => ran.push(id));
    const top = menu.items.flatMap((i) => (i.kind === "item" ? [i.label] : ["-"]));
    expect(top.slice(0, 7)).toEqual(["Commit…", "Push…", "Update Project…", "Pull…", "Fetch", "Propose…", "-"]);
    expect(top).toContain("Show Git Log");
    expect(top.filter((l) => ["Patch", "Uncommitted Changes", "Current File"].includes(l))).toEqual([
      "Patch",
      "Uncommitted Changes",
      "Current File",
    ]);
    const items = walk(menu.items);
    const commit = items.find((i) => i.id === "vcs.commit")!;
    expect(commit.shortcut).toBe("Ctrl+K");
    commit.run?.();
    items.find((i) => i.id === "vcs.showLog")!.run?.();
    expect(ran).toEqual(["vcs.commit", "vcs.showLog"]);
    // A submenu with one enabled entry is enabled; an entry whose action is not registered is not.
    expect(items.find((i) => i.id === "vcs.mainMenu.patch")!.disabled).toBe(false);
    expect(items.find((i) => i.id === "vcs.applyPatch")!.disabled).toBe(true);
    expect(items.find((i) => i.id === "vcs.mainMenu.uncommitted")!.disabled).toBe(true);
  });

  test("disables an entry whose action is disabled, and every entry without a way to run it", () => {
    const actions = [
      { id: "vcs.commit", title: "c", enabled: () => false },
      { id: "vcs.push", title: "p", enabled: () => true },
    ];
    const withRun = walk(gitMenu(actions, () => {}).items);
    expect(withRun.find((i) => i.id === "vcs.commit")!.disabled).toBe(true);
    expect(withRun.find((i) => i.id === "vcs.push")!.disabled).toBe(false);
    const without = walk(gitMenu(actions, undefined).items);
    expect(without.every((i) => i.disabled)).toBe(true);
  });
});
