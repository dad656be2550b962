import { expect, test } from "vitest";
import type { SettingsPage } from "../floor/settingsPages";
import {
  buildTree,
  filterTree,
  highlightSegments,
  matchingPages,
  queryWords,
  visibleNodes,
  type PageTexts,
} from "./tree";

const none = () => null;
const page = (id: string, extra: Partial<SettingsPage> = {}): SettingsPage => ({
  id,
  title: id,
  component: none,
  ...extra,
});
const TEXTS: PageTexts = {
  title: (p) => p.title ?? p.id,
  text: (key) =>
    ({ "g.editor": "Editor", "g.look": "Appearance", "l.tab": "Tab size", "l.indent": "Indent", "k.tabs": "tabs" })[
      key
    ] ?? key,
};

const PAGES = [
  page("editor.general", { title: "General", groupKey: "g.editor", order: 20, labelKeys: ["l.indent"] }),
  page("editor.general.smartKeys", { title: "Smart Keys", order: 2, labelKeys: ["l.tab"] }),
  page("editor.codeStyle", {
    title: "Code Style",
    groupKey: "g.editor",
    order: 30,
    keywordKeys: ["k.tabs"],
    labelKeys: ["l.indent"],
  }),
  page("appearance", { title: "Appearance", groupKey: "g.look", order: 0 }),
  page("general.dateFormats", { title: "Date Formats", order: 1 }),
  page("general", { title: "System Settings", groupKey: "g.look", order: 1 }),
  page("keymap", { title: "Keymap", order: 10 }),
  page("zeta", { title: "Beta" }),
  page("alpha", { title: "Alpha" }),
];

test("pages hang under the longest registered prefix, else their group, sorted by order then title", () => {
  const tree = buildTree(PAGES, TEXTS);
  expect(tree.map((n) => n.key)).toEqual(["group:g.look", "keymap", "group:g.editor", "alpha", "zeta"]);
  expect(tree[0].children.map((n) => n.key)).toEqual(["appearance", "general"]);
  expect(tree[0].children[1].children.map((n) => n.key)).toEqual(["general.dateFormats"]);
  expect(tree[2].order).toBe(20);
  expect(tree[2].descriptionKey).toBe("g.editor.description");
});

test.each([
  ["tab size", ["editor.general.smartKeys"]],
  ["TAB", ["editor.general.smartKeys", "editor.codeStyle"]],
  ["editor indent", ["editor.general", "editor.codeStyle"]],
  ["appearance", ["appearance", "general", "general.dateFormats"]],
  ["nothing like it", []],
])("the query %j finds %j", (query, ids) => {
  const filtered = filterTree(buildTree(PAGES, TEXTS), queryWords(query), TEXTS);
  expect(matchingPages(filtered).map((p) => p.id)).toEqual(ids);
});

test("a node kept for a matching child is shown but is not a match itself", () => {
  const filtered = filterTree(buildTree(PAGES, TEXTS), queryWords("tab size"), TEXTS);
  const general = filtered[0].children[0];
  expect(general.key).toBe("editor.general");
  expect(general.matched).toBe(false);
  expect(visibleNodes(filtered, () => true).map((v) => [v.node.key, v.depth])).toEqual([
    ["group:g.editor", 0],
    ["editor.general", 1],
    ["editor.general.smartKeys", 2],
  ]);
});

test("every occurrence of every word is marked, case apart", () => {
  expect(highlightSegments("Tab size of tabs", ["tab", "size"])).toEqual([
    { text: "Tab", mark: true },
    { text: " ", mark: false },
    { text: "size", mark: true },
    { text: " of ", mark: false },
    { text: "tab", mark: true },
    { text: "s", mark: false },
  ]);
  expect(highlightSegments("Plain", [])).toEqual([{ text: "Plain", mark: false }]);
});
