import { describe, expect, test } from "vitest";
import { ContextRefresher, type FrameContext } from "./context";

describe("window context refresh", () => {
  test("only the latest ask's answer is kept, a failure reads as one window without project", async () => {
    const resolvers: ((v: unknown) => void)[] = [];
    const rejecters: ((e: unknown) => void)[] = [];
    const applied: FrameContext[] = [];
    const r = new ContextRefresher(
      () =>
        new Promise((resolve, reject) => {
          resolvers.push(resolve);
          rejecters.push(reject);
        }),
      (c) => applied.push(c),
    );
    const first = r.refresh();
    const second = r.refresh();
    resolvers[1]({ projectId: "p", windows: 2 });
    resolvers[0]({ projectId: "old", windows: 9 });
    await Promise.all([first, second]);
    expect(applied).toEqual([{ projectId: "p", windows: 2, ready: true, error: null }]);
    const third = r.refresh();
    rejecters[2]({ kind: "io", message: "disk gone" });
    await third;
    expect(applied.at(-1)).toEqual({ projectId: null, windows: 1, ready: true, error: "disk gone" });
  });
});
