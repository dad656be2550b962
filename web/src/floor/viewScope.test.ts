import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

// Fresh modules for each test: the files of one run share their modules, and one of them (the
// editor's area) follows the shown scope from the moment it is loaded, naming its own file there.
let state: typeof import("../state");
let notices: typeof import("./notifications");
let scopes: typeof import("./viewScope");

const line = () => notices.windowNotifications.get().message;
// A message as the window stamps it: about the shown thread, and its shown file.
const say = (message: string, file = true) =>
  notices.windowNotifications.update((s) => notices.setMessage(s, message, scopes.ownerNow({ file })));
const show = (thread: string | null, file: string | null = null) => {
  scopes.showScope(thread, thread ? [`/w/${thread}`] : []);
  if (thread) scopes.showScopeFile(thread, file);
};

describe("what the views are about", () => {
  let stop: (() => void) | null = null;
  // The page's stores are shared by the files of one run: start from no thread shown.
  beforeEach(async () => {
    vi.resetModules();
    state = await import("../state");
    notices = await import("./notifications");
    scopes = await import("./viewScope");
    scopes.viewScope.set({ thread: null, folders: [], file: null });
    notices.windowNotifications.set(notices.EMPTY_STATE);
  });
  afterEach(() => {
    stop?.();
    stop = null;
    scopes.viewScope.set({ thread: null, folders: [], file: null });
    notices.windowNotifications.set(notices.EMPTY_STATE);
  });

  test("a thread's message goes with it and comes back with it", () => {
    stop = notices.followScopeMessages();
    say("before any thread");
    show("a");
    // What the window said before a thread was shown stays with the first one.
    expect(line()).toBe("before any thread");
    say("Imports optimized.");
    show("b");
    expect(line()).toBe("");
    say("Extract Method cannot be done here.");
    show("a");
    expect(line()).toBe("Imports optimized.");
    show("b");
    expect(line()).toBe("Extract Method cannot be done here.");
    // No thread shown: none of theirs.
    show(null);
    expect(line()).toBe("");
  });

  test("a message about a file goes once another file is shown, one about the thread stays", () => {
    stop = notices.followScopeMessages();
    show("a", "/w/a/util.js");
    say("Formatted 38 lines");
    show("b", "/w/b/main.c");
    expect(line()).toBe("");
    show("a", "/w/a/util.js");
    // The thread comes back with the same file shown: its message with it.
    expect(line()).toBe("Formatted 38 lines");
    scopes.showScopeFile("a", "/w/a/other.js");
    expect(line()).toBe("");
    say("Pushed 1 commit to origin/main", false);
    scopes.showScopeFile("a", "/w/a/util.js");
    expect(line()).toBe("Pushed 1 commit to origin/main");
  });

  test("another thread shown takes no file from the one shown before", () => {
    stop = notices.followScopeMessages();
    show("a", "/w/a/util.js");
    scopes.showScope("b", ["/w/b"]);
    // Before b's editor says which file it shows, none is b's: what is said is about b alone.
    expect(scopes.viewScope.get().file).toBeNull();
    expect(scopes.ownerNow({ file: true })).toEqual({ scope: "b" });
    say("Reformatted the thread's files");
    scopes.showScopeFile("b", "/w/b/main.c");
    expect(line()).toBe("Reformatted the thread's files");
    // The same thread again keeps its file.
    scopes.showScope("b", ["/w/b"]);
    expect(scopes.viewScope.get().file).toBe("/w/b/main.c");
  });

  test("an operation's outcome takes the place of what was said about it", () => {
    const about = { scope: "a" };
    const success = { level: "info" as const, key: "vcs.remote.outcome", title: "Push successful", about };
    const failed = {
      level: "error" as const,
      key: "vcs.remote.outcome",
      title: "Push failed",
      body: "rejected",
      about,
    };
    // Success, then a failure: the line says the failure beside its balloon.
    let s = notices.notify(notices.notify(notices.EMPTY_STATE, success), failed);
    expect(s.message).toBe("Push failed: rejected");
    expect(s.balloons.map((b) => b.notice.title)).toEqual(["Push failed"]);
    // A failure, then a success: the failure's balloon goes, the list keeps it.
    s = notices.notify(s, success);
    expect(s.message).toBe("Push successful");
    expect(s.balloons).toEqual([]);
    expect(s.list.map((n) => n.title)).toEqual(["Push failed"]);
    // A failure of another operation leaves the line alone.
    s = notices.notify(s, { level: "error", key: "run.error", title: "Run failed", about });
    expect(s.message).toBe("Push successful");
  });

  test("an outcome that comes for a thread no longer shown waits for it", () => {
    const stopShown = notices.startNotifications();
    stop = notices.followScopeMessages();
    try {
      show("a");
      const about = scopes.ownerNow();
      show("b");
      say("Extract Method cannot be done here.");
      notices.notifyWindow({ level: "info", key: "vcs.remote.outcome", title: "Push successful", about });
      expect(line()).toBe("Extract Method cannot be done here.");
      show("a");
      expect(line()).toBe("Push successful");
    } finally {
      stopShown();
    }
  });

  test("a store kept per thread shows the shown thread's value, a part of it leaves the rest", () => {
    const tabs = new state.Store<string[]>([]);
    const windows = new state.Store<{ shown: boolean; tabs: string[] }>({ shown: false, tabs: [] });
    const stops = [
      scopes.keepPerScope(tabs, []),
      scopes.keepPerScope(windows, [] as string[], { take: (w) => w.tabs, put: (w, t) => ({ ...w, tabs: t }) }),
    ];
    try {
      show("a");
      tabs.set(["util.js"]);
      windows.set({ shown: true, tabs: ["diff util.js"] });
      show("b");
      expect(tabs.get()).toEqual([]);
      expect(windows.get()).toEqual({ shown: true, tabs: [] });
      show("a");
      expect(tabs.get()).toEqual(["util.js"]);
      expect(windows.get().tabs).toEqual(["diff util.js"]);
    } finally {
      stops.forEach((s) => s());
    }
  });

  test.each([
    ["/w/a/src/x.c", "/w/a/src"],
    ["/w/a/x.c", "/w/a"],
    ["/w/ab/x.c", null],
    ["/elsewhere/x.c", null],
  ])("the deepest folder holding %s", (path, folder) => {
    expect(scopes.folderHolding(path, { thread: "a", folders: ["/w/a", "/w/a/src/"], file: null })).toBe(
      folder === "/w/a/src" ? "/w/a/src/" : folder,
    );
  });
});
