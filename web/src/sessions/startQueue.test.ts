import { describe, expect, it } from "vitest";
import { StartQueue } from "./startQueue";

const settled = () => new Promise((r) => setTimeout(r, 0));

describe("StartQueue", () => {
  it("lets one start run at a time, in order, and skips one that left", async () => {
    const queue = new StartQueue();
    const order: string[] = [];
    const a = queue.take();
    const b = queue.take();
    const c = queue.take();
    void a.ready.then(() => order.push("a"));
    void b.ready.then(() => order.push("b"));
    void c.ready.then(() => order.push("c"));
    await settled();
    expect(order).toEqual(["a"]);
    b.release();
    a.release();
    await settled();
    expect(order).toEqual(["a", "c"]);
    c.release();
    expect(queue.inFlight).toBe(false);
  });
});
