import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerInfo } from "./api";

const answers: Array<(list: ServerInfo[]) => void> = [];
vi.mock("../../settings/tools/api", () => ({
  lspServers: () => new Promise<ServerInfo[]>((answer) => answers.push(answer)),
}));
vi.mock("./api", () => {
  const none = () => () => {};
  return { onLanguageServer: none, onLanguageServerRemoved: none, onLanguageServerWarning: none, onLspMessage: none };
});
const { served, watchServers } = await import("./servers");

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

  it("start empty for a thread never watched", () => {
    const watch = watchServers("t-new");
    expect(watch.store.get()).toEqual([]);
    watch.release();
  });
});
