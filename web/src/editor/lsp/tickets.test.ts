import { describe, expect, it, vi } from "vitest";
import { inLane, laneBusy, limited, runRequest, Tickets, versionAhead } from "./tickets";

const gate = (valid = () => true) => ({ valid, inStep: () => Promise.resolve() });

describe("request tickets", () => {
  it("uses only the latest answer of a channel", async () => {
    const tickets = new Tickets(() => Promise.resolve());
    let answerOlder: (v: string) => void = () => {};
    const older = runRequest(tickets, "completion", gate(), () => new Promise<string>((r) => (answerOlder = r)));
    const newer = runRequest(tickets, "completion", gate(), () => Promise.resolve("new"));
    await Promise.resolve();
    answerOlder("old");
    expect(await older).toBeNull();
    expect(await newer).toBe("new");
  });

  it("keeps channels apart and drops an answer for changed text", async () => {
    const tickets = new Tickets(() => Promise.resolve());
    const hover = runRequest(tickets, "hover", gate(), () => Promise.resolve(1));
    expect(await runRequest(tickets, "completion", gate(), () => Promise.resolve(2))).toBe(2);
    expect(await hover).toBe(1);
    let same = true;
    const changed = runRequest(
      tickets,
      "hover",
      gate(() => same),
      async () => {
        same = false;
        return 3;
      },
    );
    expect(await changed).toBeNull();
  });

  it("cancels the older search of a channel by its request number", async () => {
    const cancel = vi.fn(() => Promise.resolve());
    const tickets = new Tickets(cancel);
    const first = tickets.take("usages", true);
    const second = tickets.take("usages", true);
    expect(cancel).toHaveBeenCalledWith(first.request);
    expect(second.request).not.toBe(first.request);
    tickets.take("hover");
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("gives up after the time limit and on a failure", async () => {
    vi.useFakeTimers();
    const slow = limited(new Promise(() => {}), 5000);
    vi.advanceTimersByTime(5000);
    expect(await slow).toBeNull();
    vi.useRealTimers();
    expect(await limited(Promise.reject(new Error("no")))).toBeNull();
  });

  it("tells the back end to stop a request that ran out of time, and what a closed view still waits for", async () => {
    vi.useFakeTimers();
    const cancel = vi.fn(() => Promise.resolve());
    const tickets = new Tickets(cancel);
    const asked: number[] = [];
    const silent = runRequest(tickets, "semanticTokens", gate(), (request) => {
      asked.push(request);
      return new Promise(() => {});
    });
    await vi.advanceTimersByTimeAsync(4999);
    expect(cancel).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(cancel.mock.calls).toEqual([[asked[0]]]);
    // It answers once the back end had as long again to end it.
    await vi.advanceTimersByTimeAsync(5000);
    expect(await silent).toBeNull();
    // Answered requests are not cancelled; one still waiting when the view closes is.
    await runRequest(tickets, "hover", gate(), () => Promise.resolve(1));
    void runRequest(tickets, "inlayHints", gate(), (request) => {
      asked.push(request);
      return new Promise(() => {});
    });
    await vi.advanceTimersByTimeAsync(0);
    tickets.close();
    expect(cancel.mock.calls).toEqual([[asked[0]], [asked[1]]]);
    vi.useRealTimers();
  });

  it("keeps one request of a kind in flight per document; of those asked meanwhile only the latest goes", async () => {
    const answers: ((v: string) => void)[] = [];
    const started: string[] = [];
    const ask = (name: string) =>
      inLane("t\u0000doc7\u0000semanticTokens", () => {
        started.push(name);
        return new Promise<string>((r) => answers.push(r));
      });
    const first = ask("first");
    const second = ask("second");
    const third = ask("third");
    expect(started).toEqual(["first"]);
    expect(laneBusy("t\u0000doc7\u0000semanticTokens")).toBe(true);
    // Another document's requests do not wait.
    void inLane("t\u0000doc8\u0000semanticTokens", () => Promise.resolve("other"));
    expect(await second).toBeNull();
    answers[0]("one");
    expect(await first).toBe("one");
    await Promise.resolve();
    expect(started).toEqual(["first", "third"]);
    answers[1]("three");
    expect(await third).toBe("three");
    await Promise.resolve();
    expect(laneBusy("t\u0000doc7\u0000semanticTokens")).toBe(false);
  });

  it("asks ahead of the edits with the version they make, and uses the answer once they made it", async () => {
    const tickets = new Tickets(() => Promise.resolve());
    let taken: () => void = () => {};
    let version = 7;
    const asked: [number, number | undefined][] = [];
    const answer = runRequest(
      tickets,
      "completion",
      {
        valid: () => true,
        inStep: () => new Promise<void>((r) => (taken = r)),
        versionAhead: () => 8,
        version: () => version,
      },
      async (request, v) => {
        asked.push([request, v]);
        return "members";
      },
      { ahead: true },
    );
    await Promise.resolve();
    expect(asked.map(([, v]) => v)).toEqual([8]);
    version = 8;
    taken();
    expect(await answer).toBe("members");
    expect(asked).toHaveLength(1);
  });

  it("asks again under a new number when the edits made another version", async () => {
    const cancel = vi.fn(() => Promise.resolve());
    const tickets = new Tickets(cancel);
    const asked: [number, number | undefined][] = [];
    const answer = await runRequest(
      tickets,
      "completion",
      { valid: () => true, inStep: () => Promise.resolve(), versionAhead: () => 8, version: () => 9 },
      async (request, v) => {
        asked.push([request, v]);
        return v === undefined ? "fresh" : "stale";
      },
      { ahead: true },
    );
    expect(answer).toBe("fresh");
    expect(asked.map(([, v]) => v)).toEqual([8, undefined]);
    expect(cancel).toHaveBeenCalledWith(asked[0][0]);
    expect(asked[1][0]).not.toBe(asked[0][0]);
  });

  it("hands over an answer for text changed meanwhile only when asked to, asked ahead or not", async () => {
    const cases: { what: string; ahead: boolean; late: boolean; expected: string | null }[] = [
      { what: "ahead, late answers wanted", ahead: true, late: true, expected: "list" },
      { what: "ahead, late answers dropped", ahead: true, late: false, expected: null },
      { what: "after the edits, late answers wanted", ahead: false, late: true, expected: "list" },
      { what: "after the edits, late answers dropped", ahead: false, late: false, expected: null },
    ];
    for (const c of cases) {
      const tickets = new Tickets(() => Promise.resolve());
      let same = true;
      const answer = runRequest(
        tickets,
        "completion",
        { valid: () => same, inStep: () => Promise.resolve(), versionAhead: () => 3, version: () => 3 },
        async () => {
          // A key typed while the server works.
          same = false;
          return "list";
        },
        { ahead: c.ahead, late: c.late },
      );
      expect(await answer, c.what).toBe(c.expected);
    }
  });

  it("tells the version the edits made so far reach", () => {
    const cases: { what: string; inflight: boolean; buffer: boolean; resyncing?: boolean; expected: number | null }[] =
      [
        { what: "nothing out", inflight: false, buffer: false, expected: 4 },
        { what: "one edit out", inflight: true, buffer: false, expected: 5 },
        { what: "one out, more waiting behind it", inflight: true, buffer: true, expected: 6 },
        { what: "unsent edits, sent now", inflight: false, buffer: true, expected: 5 },
        { what: "being brought back in step", inflight: true, buffer: false, resyncing: true, expected: null },
      ];
    for (const c of cases) {
      const sync = {
        serverVersion: 4,
        inflight: c.inflight ? {} : null,
        buffer: c.buffer ? {} : null,
        resyncing: c.resyncing ?? false,
        outOfStep: false,
        flush() {
          if (this.inflight || !this.buffer) return;
          this.inflight = this.buffer;
          this.buffer = null;
        },
      };
      expect(versionAhead(sync), c.what).toBe(c.expected);
    }
  });
});
