import { expect, test } from "vitest";
import { settingsPages } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { buildTree, filterTree, matchingPages, queryWords, type PageTexts } from "../tree";
import { EDITOR_TOOLS_PAGE } from "./openAction";
import "./register";

const TEXTS: PageTexts = {
  title: (page) => page.title ?? (page.titleKey ? text(page.titleKey) : page.id),
  text: (key) => text(key),
};
const found = (query: string) =>
  matchingPages(filterTree(buildTree(settingsPages(), TEXTS), queryWords(query), TEXTS)).map((p) => p.id);

// The servers' own messages say where to set a server's command: "Settings › Language Servers".
test.each(["Language Servers", "language servers", "Editor Tools"])("settings search %j finds the servers' page", (q) =>
  expect(found(q)).toContain(EDITOR_TOOLS_PAGE),
);
