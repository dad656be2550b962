import { describe, expect, it, vi } from "vitest";
import { limited, runRequest, Tickets } from "./tickets";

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
});
