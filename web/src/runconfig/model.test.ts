import { describe, expect, it } from "vitest";
import { addTemporary, applyForm, bestDetected, changesConfigs, formValues, newConfig, validateConfig } from "./model";
import type { RunConfig } from "./record";
import { runConfigType, runConfigTypes } from "./types";

function config(over: Partial<RunConfig>): RunConfig {
  return {
    id: "x",
    name: "x",
    kind: "npm",
    command: "",
    args: [],
    cwd: null,
    env: {},
    root: "/r",
    detected: true,
    ...over,
  };
}

const type = (id: string) => runConfigType(id)!;

describe("recognising detected command lines", () => {
  it.each([
    [
      "npm run with a pnpm.cmd path",
      config({ kind: "npm", command: "C:\\bin\\pnpm.cmd", args: ["run", "dev"] }),
      "npm",
      { packageManager: "pnpm", command: "run", script: "dev" },
    ],
    [
      "yarn test",
      config({ kind: "npm", command: "yarn", args: ["test", "--watch"] }),
      "npm",
      { packageManager: "yarn", command: "test", arguments: "--watch" },
    ],
    [
      "gradle wrapper",
      config({ kind: "gradle", command: "./gradlew", args: ["bootRun", "--info"] }),
      "gradle",
      { gradleWrapper: "true", tasks: "bootRun", arguments: "--info" },
    ],
    ["gradle on PATH", config({ kind: "gradle", command: "gradle", args: ["build"] }), "gradle", { tasks: "build" }],
    [
      "maven wrapper",
      config({ kind: "maven", command: "./mvnw", args: ["package"] }),
      "maven",
      { mavenWrapper: "true", tasks: "package" },
    ],
    [
      "cargo -p/--bin",
      config({ kind: "cargo", command: "cargo", args: ["run", "-p", "app", "--bin", "srv", "--", "-v"] }),
      "cargo",
      { subcommand: "run", package: "app", binary: "srv", arguments: "-v" },
    ],
    [
      "pytest through uv",
      config({ kind: "pytest", command: "uv", args: ["run", "pytest", "tests", "-x"] }),
      "pytest",
      { command: "uv", runnerArguments: "run pytest", target: "tests", options: "-x" },
    ],
    [
      "pytest through python -m",
      config({ kind: "pytest", command: "python3", args: ["-m", "pytest"] }),
      "pytest",
      { runnerArguments: "-m pytest", target: "" },
    ],
    [
      "go build of a package",
      config({ kind: "go", command: "go", args: ["build", "./cmd/x"] }),
      "go",
      { goKind: "build", scope: "package", target: "./cmd/x" },
    ],
    [
      "go test",
      config({ kind: "go", command: "go", args: ["test", "./..."] }),
      "go",
      { goKind: "test", target: "./..." },
    ],
    [
      "a program",
      config({ kind: "program", command: "/bin/srv", args: ["-p", "8"] }),
      "program",
      { executable: "/bin/srv", programArguments: "-p 8" },
    ],
  ])("%s", (_, c, typeId, expected) => {
    const values = formValues(c, type(typeId), false);
    expect(values).toMatchObject(expected);
  });

  it.each([
    ["cargo with a stray flag", config({ kind: "cargo", command: "cargo", args: ["run", "--release"] }), "cargo"],
    ["npm with an unknown command", config({ kind: "npm", command: "npm", args: ["exec", "x"] }), "npm"],
    ["go with a flag", config({ kind: "go", command: "go", args: ["build", "-v"] }), "go"],
    ["a compound", config({ kind: "compound" }), "program"],
    ["pytest of another kind", config({ kind: "make", command: "uv", args: ["run", "pytest"] }), "pytest"],
  ])("%s does not fit", (_, c, typeId) => {
    if (typeId === "program") expect(formValues({ ...c, command: "a b" }, type(typeId), false)).toBeNull();
    else expect(formValues(c, type(typeId), false)).toBeNull();
  });

  it("keeps the recorded pnpm executable and rebuilds the same line", () => {
    const c = config({ kind: "npm", command: "C:\\bin\\pnpm.cmd", args: ["run", "dev"] });
    const next = applyForm(c, type("npm"), { ...formValues(c, type("npm"), true)!, arguments: "--port 3" }, true);
    expect(next.command).toBe("C:\\bin\\pnpm.cmd");
    expect(next.args).toEqual(["run", "dev", "--port", "3"]);
  });

  it("Gradle with the wrapper runs gradlew.bat on Windows and ./gradlew elsewhere, gradle without it", () => {
    const base = config({ kind: "gradle", command: "" });
    const line = (wrapper: string, windows: boolean) =>
      applyForm(base, type("gradle"), { tasks: "run", gradleWrapper: wrapper }, windows).command;
    expect(line("true", true)).toBe("gradlew.bat");
    expect(line("true", false)).toBe("./gradlew");
    expect(line("", false)).toBe("gradle");
    expect(line("", true)).toBe("gradle");
  });

  it("Go test files are separated by | and the test flags come in order", () => {
    const c = applyForm(
      config({ kind: "go" }),
      type("go"),
      {
        goKind: "test",
        scope: "file",
        target: "a_test.go|b_test.go",
        pattern: "TestX",
        toolArgs: "-v",
        programArguments: "-x",
      },
      false,
    );
    expect(c.args).toEqual(["test", "-v", "-run", "TestX", "a_test.go", "b_test.go", "-args", "-x"]);
    expect(c.isTest).toBe(true);
  });

  it("every type has a label and the list is sorted by it", () => {
    const labels = runConfigTypes().map((t) => t.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b)));
    expect(
      runConfigTypes()
        .map((t) => t.id)
        .sort(),
    ).toEqual(["cargo", "compound", "go", "go-test", "gradle", "maven", "npm", "program", "pytest", "shell"]);
  });
});

describe("the preselected configuration", () => {
  it.each([
    [["npm:build", "npm:lint", "npm:dev", "npm:start"], "npm:dev"],
    [["npm:build", "npm:test", "npm:serve"], "npm:serve"],
    [["make:build", "make:all"], "make:all"],
    [["gradle:bootRun", "gradle:check"], "gradle:bootRun"],
    [["make:lint", "make:clean"], "make:lint"],
  ])("%j -> %s", (ids, best) => {
    const configs = ids.map((id) => config({ id, name: id.replace(":", " "), isTest: id.endsWith("test") }));
    expect(bestDetected(configs)?.id).toBe(best);
  });
});

describe("validation", () => {
  const user = (over: Partial<RunConfig>) => config({ detected: false, kind: "program", command: "x", ...over });

  it("a compound that includes a compound that includes it", () => {
    const a = user({ id: "a", name: "A", kind: "compound", compound: ["b"] });
    const b = user({ id: "b", name: "B", kind: "compound", compound: ["a"] });
    expect(validateConfig(a, [a, b], false).compound).toBe("A compound configuration can't include itself");
  });

  it.each([
    ["a duplicate name", user({ id: "b", name: " One " }), "name", "Another configuration has this name"],
    ["a blank name", user({ id: "b", name: " " }), "name", "Name is required"],
    [
      "an invalid environment name",
      user({ id: "b", name: "B", env: { "A B": "1" } }),
      "env",
      "Invalid environment variable name: A B",
    ],
    [
      "an empty compound",
      user({ id: "b", name: "B", kind: "compound", compound: [] }),
      "compound",
      "Add at least one configuration",
    ],
    [
      "a missing member",
      user({ id: "b", name: "B", kind: "compound", compound: ["gone"] }),
      "compound",
      "Some configurations no longer exist",
    ],
    [
      "a before launch task of itself",
      user({ id: "b", name: "B", beforeLaunch: [{ kind: "run", target: "b" }] }),
      "beforeLaunch",
      "A before launch task runs a missing configuration or this one",
    ],
    [
      "a required field",
      user({ id: "b", name: "B", kind: "npm", command: "npm", args: ["run", ""], params: { command: "run" } }),
      "script",
      "Script is required",
    ],
  ])("%s", (_, c, key, message) => {
    const one = user({ id: "a", name: "One" });
    expect(validateConfig(c, [one, c], false)[key]).toBe(message);
  });

  it("leaves detected configurations alone", () => {
    expect(validateConfig(config({ name: "" }), [], false)).toEqual({});
  });
});

describe("new configurations", () => {
  it("start from the template and get the first free Unnamed name", () => {
    const template = config({
      id: "template:npm",
      kind: "npm",
      detected: false,
      env: { A: "1" },
      params: { command: "run", script: "dev", packageManager: "pnpm" },
      allowParallel: true,
    });
    const taken = [config({ id: "u", name: "Unnamed" }), config({ id: "v", name: "Unnamed (2)" })];
    const c = newConfig(type("npm"), "/r", template, taken, false);
    expect(c).toMatchObject({
      name: "Unnamed (3)",
      local: true,
      env: { A: "1" },
      allowParallel: true,
      command: "pnpm",
      args: ["run", "dev"],
      detected: false,
    });
    expect(c.id).toMatch(/^user:[0-9a-f]{8}\d+$/);
  });
});

describe("temporary configurations", () => {
  it("the sixth of a root evicts the oldest one not running", () => {
    const t = (id: string, root = "/r") => config({ id, root });
    let list = ["1", "2", "3", "4", "5"].map((id) => t(id));
    list = [...list, t("other", "/s")];
    const next = addTemporary(list, t("6"), (id) => id === "1");
    expect(next.map((c) => c.id)).toEqual(["1", "3", "4", "5", "other", "6"]);
    const allRunning = addTemporary(list, t("6"), () => true);
    expect(allRunning.map((c) => c.id)).toEqual(["2", "3", "4", "5", "other", "6"]);
  });
});

describe("files whose change reloads the configurations", () => {
  it.each([
    ["/r/package.json", true],
    ["/r/sub/Cargo.toml", true],
    ["/r/.tarnwick/run.local.toml", true],
    ["/r/.tarnwick/other.toml", false],
    ["/r/build/index-abc.json", true],
    ["/r/src/main.ts", false],
  ])("%s", (path, reloads) => expect(changesConfigs(path)).toBe(reloads));
});
