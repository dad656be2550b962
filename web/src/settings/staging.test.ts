import { expect, test } from "vitest";
import {
  baseValue,
  dropOwned,
  EMPTY_STAGING,
  pendingChanges,
  readSnapshot,
  stageValue,
  withoutWritten,
  writeChanges,
} from "./staging";

const snapshot = readSnapshot({
  settings: { editor: { tabSize: 2 }, files: { autoSave: false } },
  defaults: { editor: { tabSize: 4 }, files: { autoSave: true }, notifications: { groups: {} } },
  global: {
    values: { editor: { tabSize: 8 }, notifications: { groups: { vcs: { display: "sticky" } } } },
    readable: true,
    path: "/g",
  },
  project: { values: { editor: { tabSize: 2 } }, readable: true, path: "/p/.tarnwick/settings.toml" },
  withheld: ["terminal.shellPath"],
});

test("the base is the effective value in the project scope and the defaults under the global layer otherwise", () => {
  expect(baseValue(snapshot, "project", "editor.tabSize")).toBe(2);
  expect(baseValue(snapshot, "global", "editor.tabSize")).toBe(8);
  expect(baseValue(snapshot, "global", "files.autoSave")).toBe(true);
  expect(baseValue(snapshot, "global", "notifications.groups")).toEqual({ vcs: { display: "sticky" } });
  expect(snapshot.withheld).toEqual(["terminal.shellPath"]);
});

test("a value set back to the base leaves nothing pending", () => {
  let s = stageValue(EMPTY_STAGING, snapshot, { scope: "global", key: "editor.tabSize", value: 3, pageId: "p" });
  expect(pendingChanges(s, snapshot)).toHaveLength(1);
  s = stageValue(s, snapshot, { scope: "global", key: "editor.tabSize", value: 8, pageId: "p" });
  expect(pendingChanges(s, snapshot)).toEqual([]);
  // A removal of a key that has no value is no change either.
  s = stageValue(s, snapshot, { scope: "global", key: "notifications.groups.lsp", value: null, pageId: "p" });
  expect(pendingChanges(s, snapshot)).toEqual([]);
});

test("pending changes go global first, then by key; a page's reset drops only its own", () => {
  let s = EMPTY_STAGING;
  s = stageValue(s, snapshot, { scope: "project", key: "editor.tabSize", value: 5, pageId: "a" });
  s = stageValue(s, snapshot, { scope: "global", key: "files.autoSave", value: false, pageId: "b" });
  s = stageValue(s, snapshot, { scope: "global", key: "editor.tabSize", value: 6, pageId: "a" });
  expect(pendingChanges(s, snapshot).map((c) => `${c.scope}|${c.key}`)).toEqual([
    "global|editor.tabSize",
    "global|files.autoSave",
    "project|editor.tabSize",
  ]);
  expect(pendingChanges(dropOwned(s, "a"), snapshot).map((c) => c.key)).toEqual(["files.autoSave"]);
});

test("a layer that cannot be read holds no pending change", () => {
  const unreadable = { ...snapshot, project: { ...snapshot.project!, readable: false } };
  const s = stageValue(EMPTY_STAGING, unreadable, { scope: "project", key: "editor.tabSize", value: 5, pageId: "a" });
  expect(pendingChanges(s, unreadable)).toEqual([]);
});

test("writing stops at the first failure, which names the key", async () => {
  let s = EMPTY_STAGING;
  s = stageValue(s, snapshot, { scope: "global", key: "a.one", value: 1, pageId: "p" });
  s = stageValue(s, snapshot, { scope: "global", key: "b.two", value: 2, pageId: "p" });
  s = stageValue(s, snapshot, { scope: "global", key: "c.three", value: 3, pageId: "p" });
  const wrote: string[] = [];
  const outcome = await writeChanges(
    pendingChanges(s, snapshot),
    async (c) => {
      if (c.key === "b.two") throw new Error("read-only");
      wrote.push(c.key);
    },
    (e) => (e as Error).message,
  );
  expect(wrote).toEqual(["a.one"]);
  expect(outcome.failure).toBe("b.two: read-only");
  expect(pendingChanges(withoutWritten(s, outcome.written), snapshot).map((c) => c.key)).toEqual(["b.two", "c.three"]);
});
