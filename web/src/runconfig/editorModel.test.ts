import { describe, expect, it } from "vitest";
import { envRowsProblem } from "./EnvDialog";
import { editorFrom, isOverride, moveSelected, removeSelected, saveEditor, type EditorState } from "./editorModel";
import type { RunConfig } from "./record";
import type { RunConfigStore } from "./store";

function config(id: string, over: Partial<RunConfig> = {}): RunConfig {
  return {
    id,
    name: id,
    kind: "npm",
    command: "npm",
    args: [],
    cwd: null,
    env: {},
    root: "/a",
    detected: false,
    ...over,
  };
}

function store(configs: RunConfig[], over: Partial<RunConfigStore> = {}): RunConfigStore {
  return {
    threadId: "t",
    configs,
    templates: [],
    roots: ["/a", "/b"],
    rootErrors: {},
    loaded: true,
    loadError: null,
    selectedId: null,
    temporary: [],
    chooserOpen: false,
    editor: null,
    ...over,
  };
}

describe("the editor's copies", () => {
  it("leave out an unreadable root and the temporary ones, and open on the request or the selection", () => {
    const s = store([config("a1"), config("b1", { root: "/b" }), config("tmp")], {
      rootErrors: { "/b": { file: "/b/.tarnwick/run.local.toml", line: 3, message: "bad" } },
      temporary: ["tmp"],
      selectedId: "a1",
    });
    const e = editorFrom(s, "b1");
    expect(e.configs.map((c) => c.id)).toEqual(["a1"]);
    expect(e.selectedId).toBe("a1");
  });

  it("record a removed detected one for its root, and an override is not recorded", () => {
    const e: EditorState = {
      ...editorFrom(store([config("npm:dev", { detected: true }), config("npm:lint")]), "npm:dev"),
    };
    expect(isOverride(e.configs[1])).toBe(true);
    const removed = removeSelected(e);
    expect(removed.removed).toEqual({ "/a": ["npm:dev"] });
    expect(removed.selectedId).toBe("npm:lint");
    expect(removeSelected(removed).removed).toEqual({ "/a": ["npm:dev"] });
  });

  it("move only among the configurations of the same root and kind", () => {
    const e = editorFrom(
      store([config("a"), config("m", { kind: "make" }), config("b"), config("c", { root: "/b" })]),
      "b",
    );
    expect(moveSelected(e, -1).configs.map((c) => c.id)).toEqual(["b", "m", "a", "c"]);
    expect(moveSelected(e, 1)).toBe(e);
  });

  it("refuse to save over a root that could not be read", async () => {
    const e = { ...editorFrom(store([config("a")]), null), changedRoots: ["/b"] };
    await expect(saveEditor("t", e, ["/a"])).rejects.toThrow("Cannot save run configurations");
  });
});

describe("the environment dialog's rows", () => {
  it.each([
    [
      [
        { name: "A", value: "1" },
        { name: "", value: "" },
      ],
      null,
    ],
    [[{ name: " ", value: "x" }], "Environment variable names can't be empty"],
    [
      [
        { name: "A", value: "1" },
        { name: "A ", value: "2" },
      ],
      "Duplicate environment variable: A",
    ],
  ])("%j", (rows, problem) => expect(envRowsProblem(rows)).toBe(problem));
});
