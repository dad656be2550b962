import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerInfo } from "./api";

const answers: Array<(list: ServerInfo[]) => void> = [];
vi.mock("../../settings/tools/api", () => ({
  lspServers: () => new Promise<ServerInfo[]>((answer) => answers.push(answer)),
}));
const events = vi.hoisted(() => ({
  server: null as null | ((e: unknown) => void),
  missed: null as null | (() => void),
}));
vi.mock("./api", () => {
  const none = () => () => {};
  const onLanguageServer = (handler: (e: unknown) => void) => {
    events.server = handler;
    return () => {};
  };
  const onServerEventsMissed = (handler: () => void) => {
    events.missed = handler;
    return () => {};
  };
  return {
    onLanguageServer,
    onLanguageServerRemoved: none,
    onLanguageServerWarning: none,
    onLspMessage: none,
    onServerEventsMissed,
  };
});
// The page's modules are shared by the files of one run: the servers' module is made again here, over
// the mocks above.
vi.resetModules();
const { refreshServers, served, watchServers } = await import("./servers");

const clangd = (status: ServerInfo["status"]) =>
  ({ id: 1, name: "clangd", root: "/w", languages: ["c"], status, message: null }) as unknown as ServerInfo;

afterEach(() => answers.splice(0));

describe("a thread's servers", () => {
  it("start from the last list while an editor shown again reads them anew", async () => {
    const first = watchServers("t-kept");
    expect(first.store.get()).toEqual([]);
    answers.shift()!([clangd("ready")]);
    await vi.waitFor(() => expect(served(first.store.get())).toBe(true));
    first.release();

    // Nobody watched the thread for a moment: the next watch knows the ready server before its read answers.
    const again = watchServers("t-kept");
    expect(served(again.store.get())).toBe(true);
    expect(answers).toHaveLength(1);
    answers.shift()!([clangd("crashed")]);
    await vi.waitFor(() => expect(served(again.store.get())).toBe(false));
    again.release();
  });

  it("keep a status an event told over a read that was on its way before it", async () => {
    const watch = watchServers("t-race");
    answers.shift()!([clangd("ready")]);
    await vi.waitFor(() => expect(served(watch.store.get())).toBe(true));
    // A read on its way (the pointer on the status item asks one), then the server crashes.
    refreshServers("t-race");
    events.server!({ threadId: "t-race", server: 1, status: "crashed", message: "gone" });
    expect(watch.store.get()[0].status).toBe("crashed");
    // The read made before the crash answers, then the one made after it.
    expect(answers).toHaveLength(2);
    answers.shift()!([clangd("ready")]);
    await Promise.resolve();
    expect(watch.store.get()[0].status).toBe("crashed");
    answers.shift()!([{ ...clangd("crashed"), message: "gone" }]);
    await vi.waitFor(() => expect(watch.store.get()[0].message).toBe("gone"));
    expect(watch.store.get()[0].status).toBe("crashed");
    watch.release();
  });

  it("are read again once a dropped stream is opened again, its events lost", async () => {
    const watch = watchServers("t-dropped");
    answers.shift()!([clangd("starting")]);
    await vi.waitFor(() => expect(watch.store.get()).toHaveLength(1));
    // The server's ready went with the dropped stream.
    events.missed!();
    expect(answers).toHaveLength(1);
    answers.shift()!([clangd("ready")]);
    await vi.waitFor(() => expect(served(watch.store.get())).toBe(true));
    watch.release();
  });

  it("start empty for a thread never watched", () => {
    const watch = watchServers("t-new");
    expect(watch.store.get()).toEqual([]);
    watch.release();
  });
});
