import { describe, expect, it } from "vitest";
import { keepPerKey } from "./perKey";
import { Store } from "./store";

describe("keepPerKey", () => {
  it("shows each key's own value and keeps the others aside", () => {
    const current = new Store<string | null>("a");
    const tabs = new Store<string[]>([]);
    const stop = keepPerKey(
      tabs,
      [],
      () => current.get(),
      (l) => current.subscribe(l),
    );
    tabs.set(["a1", "a2"]);
    current.set("b");
    expect(tabs.get()).toEqual([]);
    tabs.set(["b1"]);
    current.set(null);
    expect(tabs.get()).toEqual([]);
    current.set("a");
    expect(tabs.get()).toEqual(["a1", "a2"]);
    current.set("b");
    expect(tabs.get()).toEqual(["b1"]);
    stop();
    current.set("a");
    expect(tabs.get()).toEqual(["b1"]);
  });
});
