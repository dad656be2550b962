import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PluginInfo, SettingDecl } from "./api";
import {
  catalogState,
  Coalescer,
  compareVersions,
  filterEntries,
  questionImage,
  rangeHint,
  storedFits,
  typedNumber,
} from "./model";
import { PluginViews } from "./views";

const plugin = (id: string, extra: Partial<PluginInfo> = {}) =>
  ({ id, name: id, version: "1.0.0", description: "", authors: [], commands: [], ...extra }) as PluginInfo;

describe("versions", () => {
  it.each([
    ["1.10.0", "1.9.0", 1],
    ["1.9.0", "1.10.0", -1],
    ["2.0.0-beta", "2.0.0", 0],
    ["2.0.0+build.7", "2.0", 0],
    ["1.2", "1.2.0.0", 0],
    ["1.x.3", "1.0.3", 0],
    ["1.0.1", "1.0.0-rc.9", 1],
  ])("%s against %s is %i", (a, b, want) => expect(compareVersions(a, b)).toBe(want));

  it.each([
    ["1.10.0", "1.9.5", "update"],
    ["2.0.0-beta", "2.0.0", "installed"],
    ["1.0.0", "1.2.0", "installed"],
    ["1.0.0", null, "install"],
  ])("a catalog entry %s against an installed %s is %s", (version, installed, want) => {
    const list = installed === null ? [] : [plugin("p", { version: installed })];
    expect(catalogState({ id: "p", version }, list)).toBe(want);
  });
});

describe("filtering", () => {
  const list = [
    plugin("alpha", { name: "Alpha Tools", authors: ["Ana Ruiz"] }),
    plugin("beta", { name: "Beta", description: "Shows RUNS live" }),
    plugin("gamma", { name: "Gamma", commands: [{ id: "x", title: "Insert Greeting" }] }),
  ];
  it.each([
    ["", ["alpha", "beta", "gamma"]],
    ["   ", ["alpha", "beta", "gamma"]],
    [" TOOLS ", ["alpha"]],
    ["ruiz", ["alpha"]],
    ["runs", ["beta"]],
    ["greeting", ["gamma"]],
    ["gam", ["gamma"]],
    ["nothing", []],
  ])("the query %j keeps %j", (query, want) => expect(filterEntries(list, query).map((p) => p.id)).toEqual(want));
});

describe("setting values", () => {
  const number: SettingDecl = { key: "n", type: "number", title: "N", default: 3, min: 1, max: 10, options: null };
  const choice: SettingDecl = { ...number, type: "choice", min: null, max: null, options: ["a", "b"] };
  const toggle: SettingDecl = { ...number, type: "toggle", min: null, max: null };
  it.each([
    [number, 5, true],
    [number, 11, false],
    [number, "5", false],
    [choice, "b", true],
    [choice, "c", false],
    [toggle, false, true],
    [toggle, "yes", false],
    [toggle, null, true],
  ])("%o holding %j fits: %s", (decl, value, want) => expect(storedFits(decl, value)).toBe(want));

  it("saves a typed number only inside the range, and names the range", () => {
    expect(typedNumber(number, "7")).toBe(7);
    expect(typedNumber(number, "11")).toBeNull();
    expect(typedNumber(number, "x")).toBeNull();
    expect(typedNumber(number, "")).toBeNull();
    expect(rangeHint(number)).toEqual({ key: "plugins.observe.range", params: { min: 1, max: 10 } });
    expect(rangeHint({ min: null, max: 4 })).toEqual({ key: "plugins.observe.atMost", params: { max: 4 } });
    expect(rangeHint({ min: null, max: null })).toBeNull();
  });

  it("takes only base64 as a question's picture", () => {
    expect(questionImage("iVBORw0KGgo=")).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect(questionImage('x" onerror="alert(1)')).toBeNull();
    expect(questionImage("javascript:alert(1)")).toBeNull();
    expect(questionImage(null)).toBeNull();
  });
});

describe("timed", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("gives one reload for three commandsChanged within 30 ms, and another for a later one", () => {
    const fire = vi.fn();
    const c = new Coalescer(fire, 30);
    c.poke();
    vi.advanceTimersByTime(10);
    c.poke();
    vi.advanceTimersByTime(10);
    c.poke();
    vi.advanceTimersByTime(9);
    expect(fire).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fire).toHaveBeenCalledTimes(1);
    c.poke();
    vi.advanceTimersByTime(30);
    expect(fire).toHaveBeenCalledTimes(2);
  });

  it("hides a view at once with the id its late open answers, and drops content for no view", async () => {
    let answer: (v: { viewId: string }) => void = () => {};
    const hidden: string[] = [];
    const views = new PluginViews({
      show: () => new Promise((r) => (answer = r)),
      hide: async (id) => hidden.push(id),
    });
    const leave = views.use("p", "w");
    await vi.advanceTimersByTimeAsync(0);
    leave();
    await vi.advanceTimersByTimeAsync(0);
    answer({ viewId: "v1" });
    await vi.advanceTimersByTimeAsync(0);
    expect(hidden).toEqual(["v1"]);
    views.deliver("v1", { nodes: [] });
    expect(views.content.get()).toEqual({});
  });

  it("keeps content that came before the open answered, and shows a view again with a new id", async () => {
    const answers: Array<(v: { viewId: string }) => void> = [];
    const hidden: string[] = [];
    const views = new PluginViews({
      show: () => new Promise((r) => answers.push(r)),
      hide: async (id) => hidden.push(id),
    });
    views.use("p", "w");
    await vi.advanceTimersByTimeAsync(0);
    views.deliver("v1", { nodes: [{ kind: "heading", text: "early" }] });
    answers[0]({ viewId: "v1" });
    await vi.advanceTimersByTimeAsync(0);
    expect(views.content.get()[PluginViews.key("p", "w")]).toEqual({ nodes: [{ kind: "heading", text: "early" }] });
    views.reshow(() => true);
    await vi.advanceTimersByTimeAsync(0);
    answers[1]({ viewId: "v2" });
    await vi.advanceTimersByTimeAsync(0);
    expect(hidden).toEqual(["v1"]);
    views.deliver("v1", { rejected: "old" });
    views.deliver("v2", { rejected: "too big" });
    expect(views.content.get()[PluginViews.key("p", "w")]).toEqual({ rejected: "too big" });
  });
});
