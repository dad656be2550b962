// @vitest-environment happy-dom
import { describe, expect, test } from "vitest";
import { listenForKeys } from "./keyListeners";

// A target that counts the listeners the browser would call on it.
class CountingTarget extends EventTarget {
  listeners = 0;
  override addEventListener(...args: Parameters<EventTarget["addEventListener"]>) {
    this.listeners++;
    super.addEventListener(...args);
  }
  override removeEventListener(...args: Parameters<EventTarget["removeEventListener"]>) {
    this.listeners--;
    super.removeEventListener(...args);
  }
}

const key = (type = "keydown", k = "k") => new KeyboardEvent(type, { key: k, bubbles: true });

describe("the window's key watchers", () => {
  test("one listener a target, type and phase holds every handler, which run in the order added", () => {
    const target = new CountingTarget();
    const ran: string[] = [];
    const offs = [
      listenForKeys(target, "keydown", () => ran.push("a"), true),
      listenForKeys(target, "keydown", () => ran.push("b"), true),
      listenForKeys(target, "keydown", () => ran.push("bubble")),
      listenForKeys(target, "keyup", () => ran.push("up"), true),
      listenForKeys(target, "keydown", () => ran.push("c"), true),
    ];
    expect(target.listeners).toBe(3);
    target.dispatchEvent(key());
    expect(ran).toEqual(["a", "b", "c", "bubble"]);
    ran.length = 0;
    target.dispatchEvent(key("keyup"));
    expect(ran).toEqual(["up"]);
    for (const off of offs) off();
    expect(target.listeners).toBe(0);
    ran.length = 0;
    target.dispatchEvent(key());
    expect(ran).toEqual([]);
  });

  test("a handler sees the event itself, and its default prevented reaches the dispatcher", () => {
    const target = new CountingTarget();
    let seen: Event | null = null;
    const off = listenForKeys(target, "keydown", (e) => {
      seen = e;
      if (e.key === "Escape") e.preventDefault();
    });
    const plain = new KeyboardEvent("keydown", { key: "k", cancelable: true });
    expect(target.dispatchEvent(plain)).toBe(true);
    expect(seen).toBe(plain);
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    expect(target.dispatchEvent(escape)).toBe(false);
    off();
  });

  // Each case: what the first handler does while the event runs, and the handlers that then run for
  // this event and for the next.
  const cases: {
    name: string;
    during: (ctx: { offB: () => void; add: () => void }) => void;
    now: string[];
    next: string[];
  }[] = [
    { name: "nothing", during: () => {}, now: ["a", "b"], next: ["a", "b"] },
    { name: "removes a later one", during: ({ offB }) => offB(), now: ["a"], next: ["a"] },
    { name: "adds one", during: ({ add }) => add(), now: ["a", "b"], next: ["a", "b", "new"] },
    {
      name: "throws",
      during: () => {
        throw new Error("a handler's fault");
      },
      now: ["a", "b"],
      next: ["a", "b"],
    },
  ];
  test.each(cases)("a handler that $name while the event runs", ({ name, during, now, next }) => {
    const target = new CountingTarget();
    const ran: string[] = [];
    let first = true;
    // The page's report of an uncaught error, caught here for the case that throws.
    const reported: unknown[] = [];
    const report = globalThis.reportError;
    globalThis.reportError = (error: unknown) => void reported.push(error);
    const offs: (() => void)[] = [];
    const ctx = {
      offB: () => offs[1](),
      add: () => offs.push(listenForKeys(target, "keydown", () => ran.push("new"))),
    };
    offs.push(
      listenForKeys(target, "keydown", () => {
        ran.push("a");
        if (!first) return;
        first = false;
        during(ctx);
      }),
    );
    offs.push(listenForKeys(target, "keydown", () => ran.push("b")));
    target.dispatchEvent(key());
    expect(ran).toEqual(now);
    ran.length = 0;
    target.dispatchEvent(key());
    expect(ran).toEqual(next);
    globalThis.reportError = report;
    for (const off of offs) off();
    expect(target.listeners).toBe(0);
    expect(reported.length).toBe(name === "throws" ? 1 : 0);
  });

  test("the same handler added twice runs once, and a removal answered twice removes it once", () => {
    const target = new CountingTarget();
    let runs = 0;
    const h = () => runs++;
    const off = listenForKeys(target, "keydown", h);
    const again = listenForKeys(target, "keydown", h);
    target.dispatchEvent(key());
    expect(runs).toBe(1);
    again();
    off();
    expect(target.listeners).toBe(0);
    const third = listenForKeys(target, "keydown", h);
    target.dispatchEvent(key());
    expect(runs).toBe(2);
    third();
  });
});
