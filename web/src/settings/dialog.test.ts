import { afterEach, expect, test } from "vitest";
import { registerSettingsPage, type SettingsPage } from "../floor/settingsPages";
import {
  applySettings,
  closeSettingsDialog,
  goBack,
  hasPending,
  holdUnsaved,
  openSettingsDialog,
  projectScopeOffered,
  scopeOf,
  settingsDialog,
  showablePage,
  showPage,
  type SettingsDialogState,
} from "./dialog";
import { readSnapshot } from "./staging";

const none = () => null;
const pages: SettingsPage[] = [
  { id: "plain", title: "Plain", groupKey: "g", component: none },
  { id: "scoped", title: "Scoped", projectScope: true, component: none },
  { id: "leaning", title: "Leaning", projectScope: true, defaultScope: "project", component: none },
  { id: "shared.a", title: "A", projectScope: true, scopeGroup: "shared", component: none },
  { id: "shared.b", title: "B", projectScope: true, scopeGroup: "shared", component: none },
  { id: "project", title: "Project", needsProject: true, component: none },
];
pages.forEach(registerSettingsPage);
afterEach(() => closeSettingsDialog());

const withProject = readSnapshot({ project: { values: {}, readable: true, path: "/r/.tarnwick/settings.toml" } });
const state = (patch: Partial<SettingsDialogState>): SettingsDialogState => ({
  ...settingsDialog.get(),
  threadId: "t1",
  snapshot: withProject,
  ...patch,
});
const byId = (id: string) => pages.find((p) => p.id === id);

test.each([
  ["a page without project scope", "plain", {}, false],
  ["a project-scope page with a thread and a project layer", "scoped", {}, true],
  ["no thread", "scoped", { threadId: null }, false],
  ["the new-projects mode", "scoped", { newProjects: true }, false],
  ["no project layer", "scoped", { snapshot: readSnapshot({}) }, false],
])("the scope switch: %s", (_name, id, patch, offered) => {
  expect(projectScopeOffered(state(patch), byId(id))).toBe(offered);
});

test("the scope is the choice of the page or its group, else its default, and global when not offered", () => {
  const scopes = new Map([["shared", "project" as const]]);
  expect(scopeOf(state({}), byId("scoped"))).toBe("global");
  expect(scopeOf(state({}), byId("leaning"))).toBe("project");
  expect(scopeOf(state({ scopes }), byId("shared.b"))).toBe("project");
  expect(scopeOf(state({ scopes, newProjects: true }), byId("shared.b"))).toBe("global");
});

test("a page reference drops what follows '#'; a group or a page that needs a project may not be there", () => {
  const alone = { threadId: null, projectId: null };
  expect(showablePage("plain#section", alone)).toBe("plain");
  expect(showablePage("missing", alone)).toBeNull();
  expect(showablePage("group:g", alone)).toBe("group:g");
  expect(showablePage("group:other", alone)).toBeNull();
  expect(showablePage("project", alone)).toBeNull();
  expect(showablePage("project", { threadId: null, projectId: "p" })).toBe("project");
});

test("opening at a page that is not there keeps the last one; back and forward walk the pages shown", () => {
  openSettingsDialog({ page: "scoped" });
  closeSettingsDialog();
  openSettingsDialog({ page: "missing" });
  expect(settingsDialog.get().pageId).toBe("scoped");
  showPage("plain");
  showPage("leaning");
  goBack(-1);
  goBack(-1);
  expect(settingsDialog.get().pageId).toBe("scoped");
  showPage("shared.a");
  goBack(1);
  expect(settingsDialog.get().history).toEqual(["scoped", "shared.a"]);
});

test("OK and Apply save a page's unsaved input; a failed save keeps it, and says why", async () => {
  openSettingsDialog({ page: "project", projectId: "p" });
  let answer: string | null = "the project could not be saved: refused";
  let saves = 0;
  holdUnsaved("project", async () => {
    saves++;
    return answer;
  });
  expect(hasPending(settingsDialog.get())).toBe(true);
  expect(await applySettings()).toBe(false);
  expect(settingsDialog.get().error).toBe("the project could not be saved: refused");
  expect(hasPending(settingsDialog.get())).toBe(true);
  answer = null;
  expect(await applySettings()).toBe(true);
  expect(settingsDialog.get().error).toBeNull();
  expect(hasPending(settingsDialog.get())).toBe(false);
  expect(saves).toBe(2);
  // Closing forgets what was held.
  holdUnsaved("project", async () => null);
  closeSettingsDialog();
  expect(hasPending(settingsDialog.get())).toBe(false);
});
