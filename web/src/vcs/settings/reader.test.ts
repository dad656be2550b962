import { afterEach, describe, expect, test, vi } from "vitest";
import { threadsState } from "../../threads/store";
import { DEFAULT_VCS_SETTINGS, vcsSettings } from "./store";

const api = vi.hoisted(() => ({
  answers: [] as { threadId: string | null; resolve: (a: unknown) => void; reject: (e: unknown) => void }[],
  changed: [] as (() => void)[],
}));

vi.mock("./api", () => ({
  settingsGet: (threadId: string | null) =>
    new Promise((resolve, reject) => {
      api.answers.push({ threadId, resolve, reject });
    }),
  settingSet: () => Promise.resolve(),
  onSettingsChanged: (handler: () => void) => {
    api.changed.push(handler);
    return () => undefined;
  },
}));

const { moveStoredVcsSettings, OLD_INCOMING_CHECK_KEY, OLD_SETTINGS_KEY, startVcsSettings } = await import("./reader");

class MemoryStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

function storageWith(entries: Record<string, string>) {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(entries)) s.setItem(k, v);
  return s;
}

const layer = (content: unknown, usable = true) => ({ global: { path: "/g/settings.json", content, usable } });

describe("moving the values the browser kept into the global layer", () => {
  test("writes the valid values the layer does not set, then removes both entries", async () => {
    const storage = storageWith({
      [OLD_SETTINGS_KEY]: JSON.stringify({
        historyLimit: 500,
        commit: { nonModal: false, subjectLimit: 3 },
        git: { updateMethod: "rebase" },
      }),
      [OLD_INCOMING_CHECK_KEY]: "never",
    });
    const set = vi.fn(() => Promise.resolve());
    await moveStoredVcsSettings(storage as unknown as Storage, {
      get: () => Promise.resolve(layer({ vcs: { git: { updateMethod: "merge" } } })),
      set,
    });
    expect(set.mock.calls).toEqual([
      ["vcs.historyLimit", 500],
      ["vcs.commit.nonModal", false],
      ["vcs.git.incomingCheck", "never"],
    ]);
    expect(storage.items.size).toBe(0);
  });

  test.each<[string, () => Promise<unknown>]>([
    ["an unusable global layer", () => Promise.resolve(layer({}, false))],
    ["a failed read", () => Promise.reject(new Error("no"))],
  ])("%s moves nothing and removes nothing", async (_name, get) => {
    const entries = { [OLD_SETTINGS_KEY]: JSON.stringify({ historyLimit: 500 }), [OLD_INCOMING_CHECK_KEY]: "always" };
    const storage = storageWith(entries);
    const set = vi.fn(() => Promise.resolve());
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await moveStoredVcsSettings(storage as unknown as Storage, { get, set });
    expect(set).not.toHaveBeenCalled();
    expect(Object.fromEntries(storage.items)).toEqual(entries);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  test("a browser with nothing kept reads nothing", async () => {
    const get = vi.fn(() => Promise.resolve(layer({})));
    await moveStoredVcsSettings(new MemoryStorage() as unknown as Storage, { get, set: () => Promise.resolve() });
    expect(get).not.toHaveBeenCalled();
  });
});

describe("the window's reading of the settings", () => {
  afterEach(() => {
    vcsSettings.set(DEFAULT_VCS_SETTINGS);
    threadsState.update((s) => ({ ...s, active: null }));
    api.answers.length = 0;
    api.changed.length = 0;
  });

  test("reads the effective values for the window's thread, and a newer read overtakes an older one", async () => {
    threadsState.update((s) => ({ ...s, active: "t1" }));
    const stop = startVcsSettings();
    expect(api.answers.map((a) => a.threadId)).toEqual(["t1"]);
    api.changed[0]();
    expect(api.answers).toHaveLength(2);
    api.answers[1].resolve({ settings: { vcs: { historyLimit: 200 } } });
    await Promise.resolve();
    api.answers[0].resolve({ settings: { vcs: { historyLimit: 300 } } });
    await Promise.resolve();
    expect(vcsSettings.get().historyLimit).toBe(200);

    threadsState.update((s) => ({ ...s, active: "t2" }));
    expect(api.answers[2].threadId).toBe("t2");
    api.answers[2].resolve({ settings: { vcs: { git: { incomingCheck: "sometimes" }, historyLimit: 400 } } });
    await Promise.resolve();
    expect(vcsSettings.get()).toEqual({ ...DEFAULT_VCS_SETTINGS, historyLimit: 400 });
    stop();
  });

  test("a failed read keeps the values", async () => {
    vcsSettings.set({ ...DEFAULT_VCS_SETTINGS, historyLimit: 222 });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const stop = startVcsSettings();
    api.answers[0].reject(new Error("unreadable"));
    await Promise.resolve();
    await Promise.resolve();
    expect(vcsSettings.get().historyLimit).toBe(222);
    expect(warn).toHaveBeenCalledWith(
      "[tarnwick] the settings of version control could not be read:",
      expect.anything(),
    );
    warn.mockRestore();
    stop();
  });
});
