import { afterAll, afterEach, expect, test, vi } from "vitest";

// Each read and each write of the settings waits until the test answers it.
const reads: Array<(answer: unknown) => void> = [];
const writes: Array<() => void> = [];
vi.mock("../api", () => ({
  settingsGet: () => new Promise((resolve) => reads.push(resolve)),
  vcsSettingSet: () => new Promise<void>((resolve) => writes.push(resolve)),
  onSettingsChanged: () => () => undefined,
}));

// Test files share their worker's modules: this file's store and reader come fresh over its own mock,
// and later files get theirs fresh again.
vi.resetModules();
const { reloadVcsPages, setVcsPageValue, vcsPages } = await import("./pageStore");
afterAll(() => {
  vi.doUnmock("../api");
  vi.resetModules();
});

const stored = (issueNavigation: unknown[]) => ({ global: { content: { vcs: { issueNavigation } }, usable: true } });
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

afterEach(() => {
  reads.length = 0;
  writes.length = 0;
});

test("a read that predates a write does not take back the value typed", async () => {
  reloadVcsPages();
  const typed = [{ pattern: "([", link: "https://tracker.example.com/$0" }];
  const edit = setVcsPageValue("issueNavigation", typed);
  // The older read answers while the write is on its way: the typed value stays.
  reads[0](stored([]));
  await settle();
  expect(vcsPages.get().values.issueNavigation).toEqual(typed);

  // The write answered, the settings are read again and that read is shown.
  writes[0]();
  await edit;
  expect(reads).toHaveLength(2);
  reads[1](stored(typed));
  await settle();
  expect(vcsPages.get().values.issueNavigation).toEqual(typed);
});
