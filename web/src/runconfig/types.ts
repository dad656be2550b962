// The configuration types: each one's form, the command line its values build, and the recognition
// of a detected command line as that type. Registered by id; the lists show them sorted by label.
import { text } from "../i18n";
import type { RunConfig } from "./record";
import { joinWords, programBaseName, splitWords } from "./words";

export type Values = Record<string, string>;

interface FieldOption {
  value: string;
  label: string;
}

export interface TypeField {
  key: string;
  label: string;
  control: "text" | "select" | "checkbox" | "textarea";
  options?: FieldOption[];
  mono?: boolean;
  required?: boolean;
  placeholder?: string;
  hint?: string;
  visible?: (values: Values) => boolean;
  validate?: (value: string, values: Values) => string | null;
  // Values the other configurations of this type use for the field.
  suggestions?: (others: readonly RunConfig[]) => string[];
}

export interface CommandLine {
  command: string;
  args: string[];
  cwd?: string | null;
}

interface LineContext {
  // The executable the configuration records now.
  recorded: string;
  windows: boolean;
}

export interface RunConfigType {
  id: string;
  label: string;
  description: string;
  group?: string;
  defaults: Values;
  ownsWorkingDirectory: boolean;
  terminal: boolean;
  fields: TypeField[];
  commandLine(values: Values, ctx: LineContext): CommandLine;
  paramsFrom(config: RunConfig, windows: boolean): Values | null;
}

const registry = new Map<string, RunConfigType>();

function registerRunConfigType(type: RunConfigType): void {
  registry.set(type.id, type);
}

export function runConfigType(id: string): RunConfigType | undefined {
  return registry.get(id);
}

export function runConfigTypes(): RunConfigType[] {
  return [...registry.values()].sort((a, b) => a.label.localeCompare(b.label));
}

const on = (v: string | undefined) => v === "true";
const words = (v: string | undefined, windows: boolean) => splitWords(v ?? "", windows);

function options(values: string[], label?: (v: string) => string): FieldOption[] {
  return values.map((value) => ({ value, label: label ? label(value) : value }));
}

function paramsOfKind(kind: string, key: string) {
  return (others: readonly RunConfig[]) => [
    ...new Set(others.filter((c) => c.kind === kind && c.params?.[key]).map((c) => c.params![key])),
  ];
}

function field(key: string, label: string, more: Partial<TypeField> = {}): TypeField {
  return { key, label: text(label), control: "text", ...more };
}

const shellExecute = (v: Values) => v.execute ?? "file";

registerRunConfigType({
  id: "shell",
  label: text("run.type.shell"),
  description: text("run.type.shell.description"),
  defaults: { execute: "file" },
  ownsWorkingDirectory: false,
  terminal: true,
  fields: [
    field("execute", "run.field.execute", {
      control: "select",
      options: [
        { value: "file", label: text("run.field.execute.file") },
        { value: "text", label: text("run.field.execute.text") },
        { value: "command", label: text("run.field.execute.command") },
      ],
    }),
    field("scriptPath", "run.field.scriptPath", {
      mono: true,
      required: true,
      visible: (v) => shellExecute(v) === "file",
    }),
    field("scriptOptions", "run.field.scriptOptions", { mono: true, visible: (v) => shellExecute(v) === "file" }),
    field("interpreterPath", "run.field.interpreterPath", {
      mono: true,
      placeholder: text("run.field.interpreterPath.placeholder"),
      visible: (v) => shellExecute(v) === "file",
    }),
    field("interpreterOptions", "run.field.interpreterOptions", {
      mono: true,
      visible: (v) => shellExecute(v) === "file" && (v.interpreterPath ?? "").trim() !== "",
    }),
    field("scriptText", "run.field.scriptText", {
      control: "textarea",
      mono: true,
      required: true,
      visible: (v) => shellExecute(v) === "text",
    }),
    field("command", "run.field.command", {
      mono: true,
      required: true,
      visible: (v) => shellExecute(v) === "command",
    }),
    field("arguments", "run.field.arguments", { mono: true, visible: (v) => shellExecute(v) === "command" }),
  ],
  commandLine(v, { windows }) {
    switch (shellExecute(v)) {
      case "text":
        return { command: v.scriptText ?? "", args: [] };
      case "command":
        return { command: v.command ?? "", args: words(v.arguments, windows) };
      default: {
        const interpreter = (v.interpreterPath ?? "").trim();
        if (interpreter)
          return {
            command: interpreter,
            args: [...words(v.interpreterOptions, windows), v.scriptPath ?? "", ...words(v.scriptOptions, windows)],
          };
        return { command: v.scriptPath ?? "", args: words(v.scriptOptions, windows) };
      }
    }
  },
  paramsFrom: (c) => ({ execute: "command", command: c.command, arguments: joinWords(c.args) }),
});

registerRunConfigType({
  id: "program",
  label: text("run.type.program"),
  description: text("run.type.program.description"),
  defaults: {},
  ownsWorkingDirectory: false,
  terminal: true,
  fields: [
    field("executable", "run.field.executable", {
      mono: true,
      required: true,
      placeholder: text("run.field.executable.placeholder"),
    }),
    field("programArguments", "run.field.programArguments", { mono: true }),
  ],
  commandLine: (v, { windows }) => ({ command: v.executable ?? "", args: words(v.programArguments, windows) }),
  paramsFrom: (c) =>
    c.args.length > 0 || !/\s/.test(c.command) ? { executable: c.command, programArguments: joinWords(c.args) } : null,
});

const MANAGERS = ["npm", "pnpm", "yarn", "bun"];
const NPM_COMMANDS = ["run", "test", "start", "install", "ci", "publish", "pack"];

registerRunConfigType({
  id: "npm",
  label: text("run.type.npm"),
  description: text("run.type.npm.description"),
  defaults: { command: "run", packageManager: "npm" },
  ownsWorkingDirectory: true,
  terminal: true,
  fields: [
    field("packageDir", "run.field.packageDir", { mono: true, placeholder: text("run.field.projectRoot") }),
    field("command", "run.field.command", { control: "select", options: options(NPM_COMMANDS) }),
    field("script", "run.field.script", {
      required: true,
      visible: (v) => (v.command ?? "run") === "run",
      suggestions: paramsOfKind("npm", "script"),
    }),
    field("arguments", "run.field.arguments", { mono: true }),
    field("packageManager", "run.field.packageManager", { control: "select", options: options(MANAGERS) }),
  ],
  commandLine(v, { recorded, windows }) {
    const manager = v.packageManager || "npm";
    const command = v.command || "run";
    return {
      command: programBaseName(recorded) === manager ? recorded : manager,
      args: [command, ...(command === "run" ? [v.script ?? ""] : []), ...words(v.arguments, windows)],
      cwd: v.packageDir ? v.packageDir : null,
    };
  },
  paramsFrom(c) {
    const manager = programBaseName(c.command);
    const command = c.args[0];
    if (!MANAGERS.includes(manager) || !NPM_COMMANDS.includes(command)) return null;
    const run = command === "run";
    return {
      packageDir: c.cwd ?? "",
      command,
      script: run ? (c.args[1] ?? "") : "",
      arguments: joinWords(c.args.slice(run ? 2 : 1)),
      packageManager: manager,
    };
  },
});

// Gradle and Maven: a wrapper script beside the project, or the tool on PATH.
function buildTool(o: {
  id: string;
  wrapper: string;
  wrapperWindows: string;
  tool: string;
  project: string;
  work: string;
  wrapperKey: string;
  wrapperDefault: boolean;
}): RunConfigType {
  return {
    id: o.id,
    label: text(`run.type.${o.id}`),
    description: text(`run.type.${o.id}.description`),
    defaults: o.wrapperDefault ? { [o.wrapperKey]: "true" } : {},
    ownsWorkingDirectory: true,
    terminal: true,
    fields: [
      field("project", o.project, { mono: true, placeholder: text("run.field.projectRoot") }),
      field("tasks", o.work, { mono: true, required: true, suggestions: paramsOfKind(o.id, "tasks") }),
      field("arguments", "run.field.arguments", { mono: true }),
      field(o.wrapperKey, o.wrapperKey === "gradleWrapper" ? "run.field.gradleWrapper" : "run.field.mavenWrapper", {
        control: "checkbox",
      }),
    ],
    commandLine(v, { recorded, windows }) {
      const base = programBaseName(recorded);
      const wrapper = on(v[o.wrapperKey]);
      const command = wrapper
        ? base === o.wrapper
          ? recorded
          : windows
            ? o.wrapperWindows
            : `./${o.wrapper}`
        : base === o.tool
          ? recorded
          : o.tool;
      return {
        command,
        args: [...words(v.tasks, windows), ...words(v.arguments, windows)],
        cwd: v.project ? v.project : null,
      };
    },
    paramsFrom(c) {
      const base = programBaseName(c.command);
      if (base !== o.wrapper && base !== o.tool) return null;
      const firstOption = c.args.findIndex((a) => a.startsWith("-"));
      const cut = firstOption < 0 ? c.args.length : firstOption;
      const values: Values = {
        project: c.cwd ?? "",
        tasks: joinWords(c.args.slice(0, cut)),
        arguments: joinWords(c.args.slice(cut)),
      };
      values[o.wrapperKey] = base === o.wrapper ? "true" : "";
      return values;
    },
  };
}

registerRunConfigType(
  buildTool({
    id: "gradle",
    wrapper: "gradlew",
    wrapperWindows: "gradlew.bat",
    tool: "gradle",
    project: "run.field.gradleProject",
    work: "run.field.tasks",
    wrapperKey: "gradleWrapper",
    wrapperDefault: true,
  }),
);
registerRunConfigType(
  buildTool({
    id: "maven",
    wrapper: "mvnw",
    wrapperWindows: "mvnw.cmd",
    tool: "mvn",
    project: "run.field.mavenProject",
    work: "run.field.goals",
    wrapperKey: "mavenWrapper",
    wrapperDefault: false,
  }),
);

const CARGO_SUBCOMMANDS = ["run", "test", "build"];

registerRunConfigType({
  id: "cargo",
  label: text("run.type.cargo"),
  description: text("run.type.cargo.description"),
  defaults: { subcommand: "run" },
  ownsWorkingDirectory: false,
  terminal: true,
  fields: [
    field("subcommand", "run.field.subcommand", { control: "select", options: options(CARGO_SUBCOMMANDS) }),
    field("package", "run.field.package", { mono: true, placeholder: text("run.field.package.placeholder") }),
    field("binary", "run.field.binary", { mono: true, placeholder: text("run.field.binary.placeholder") }),
    field("arguments", "run.field.arguments", { mono: true, hint: text("run.field.cargoArguments.hint") }),
  ],
  commandLine(v, { windows }) {
    const args = [v.subcommand || "run"];
    if (v.package) args.push("-p", v.package);
    if (v.binary) args.push("--bin", v.binary);
    const rest = words(v.arguments, windows);
    if (rest.length > 0) args.push("--", ...rest);
    return { command: "cargo", args };
  },
  paramsFrom(c) {
    if (programBaseName(c.command) !== "cargo" || !CARGO_SUBCOMMANDS.includes(c.args[0])) return null;
    const values: Values = { subcommand: c.args[0], package: "", binary: "", arguments: "" };
    let i = 1;
    for (; i < c.args.length; i += 2) {
      const flag = c.args[i];
      if (flag === "--") break;
      if ((flag !== "-p" && flag !== "--bin") || i + 1 >= c.args.length) return null;
      values[flag === "-p" ? "package" : "binary"] = c.args[i + 1];
    }
    if (i < c.args.length) values.arguments = joinWords(c.args.slice(i + 1));
    return values;
  },
});

registerRunConfigType({
  id: "compound",
  label: text("run.type.compound"),
  description: text("run.type.compound.description"),
  defaults: {},
  ownsWorkingDirectory: false,
  terminal: false,
  fields: [],
  commandLine: () => ({ command: "", args: [] }),
  paramsFrom: () => null,
});

registerRunConfigType({
  id: "pytest",
  label: text("run.type.pytest"),
  description: text("run.type.pytest.description"),
  defaults: { command: "pytest" },
  ownsWorkingDirectory: false,
  terminal: true,
  fields: [
    field("command", "run.field.command", {
      mono: true,
      required: true,
      hint: text("run.field.pytestCommand.hint"),
      placeholder: text("run.field.pytestCommand.placeholder"),
    }),
    field("runnerArguments", "run.field.runnerArguments", {
      mono: true,
      placeholder: text("run.field.runnerArguments.placeholder"),
      hint: text("run.field.runnerArguments.hint"),
    }),
    field("target", "run.field.target", {
      mono: true,
      placeholder: text("run.field.pytestTarget.placeholder"),
      hint: text("run.field.pytestTarget.hint"),
    }),
    field("options", "run.field.pytestOptions", {
      mono: true,
      placeholder: text("run.field.pytestOptions.placeholder"),
    }),
  ],
  commandLine: (v, { windows }) => ({
    command: v.command || "pytest",
    args: [...words(v.runnerArguments, windows), ...words(v.target, windows), ...words(v.options, windows)],
  }),
  paramsFrom(c) {
    if (c.kind !== "pytest") return null;
    let runner = 0;
    if (c.args[0] === "run" && c.args[1] === "pytest") runner = 2;
    else {
      const m = c.args.findIndex((a, i) => a === "-m" && c.args[i + 1] === "pytest");
      if (m >= 0) runner = m + 2;
      else if (programBaseName(c.command) !== "pytest") return null;
    }
    const rest = c.args.slice(runner);
    const firstOption = rest.findIndex((a) => a.startsWith("-"));
    const cut = firstOption < 0 ? rest.length : firstOption;
    return {
      command: c.command,
      runnerArguments: joinWords(c.args.slice(0, runner)),
      target: joinWords(rest.slice(0, cut)),
      options: joinWords(rest.slice(cut)),
    };
  },
});

const goTest = (v: Values) => v.goKind === "test";

function goTargets(v: Values): string[] {
  if (v.scope === "file")
    return (v.target ?? "")
      .split("|")
      .map((t) => t.trim())
      .filter(Boolean);
  return [v.target || "."];
}

function goType(id: "go" | "go-test", defaults: Values): RunConfigType {
  return {
    id,
    label: text(id === "go" ? "run.type.goBuild" : "run.type.goTest"),
    description: text(id === "go" ? "run.type.goBuild.description" : "run.type.goTest.description"),
    defaults,
    ownsWorkingDirectory: true,
    terminal: false,
    fields: [
      field("goKind", "run.field.goConfiguration", {
        control: "select",
        options: [
          { value: "build", label: text("run.type.goBuild") },
          { value: "test", label: text("run.type.goTest") },
        ],
      }),
      field("scope", "run.field.goScope", {
        control: "select",
        options: [
          { value: "directory", label: text("run.field.goScope.directory") },
          { value: "file", label: text("run.field.goScope.file") },
          { value: "package", label: text("run.field.goScope.package") },
        ],
      }),
      field("target", "run.field.target", {
        mono: true,
        required: true,
        validate: (value, v) =>
          goTest(v) && v.scope === "file" && value.includes("|") ? text("run.field.goTarget.oneFile") : null,
      }),
      field("outputDir", "run.field.goOutputDir", { mono: true, visible: (v) => !goTest(v) }),
      field("runAfterBuild", "run.field.goRunAfterBuild", { control: "checkbox", visible: (v) => !goTest(v) }),
      field("pattern", "run.field.goPattern", { mono: true, visible: goTest }),
      field("toolArgs", "run.field.goToolArgs", { mono: true }),
      field("useTags", "run.field.goUseTags", { control: "checkbox" }),
      field("programArguments", "run.field.programArguments", { mono: true }),
      field("module", "run.field.goModule", {
        mono: true,
        placeholder: text("run.field.projectRoot"),
        suggestions: (others) => [
          ...new Set(others.filter((c) => c.kind.startsWith("go") && c.params?.module).map((c) => c.params!.module)),
        ],
      }),
    ],
    commandLine(v, { recorded, windows }) {
      const command = programBaseName(recorded) === "go" ? recorded : "go";
      const tool = words(v.toolArgs, windows);
      const cwd = v.module ? v.module : null;
      if (!goTest(v)) return { command, args: ["build", ...tool, ...goTargets(v)], cwd };
      const program = words(v.programArguments, windows);
      return {
        command,
        args: [
          "test",
          ...tool,
          ...(v.pattern ? ["-run", v.pattern] : []),
          ...goTargets(v),
          ...(program.length > 0 ? ["-args", ...program] : []),
        ],
        cwd,
      };
    },
    paramsFrom(c) {
      const [verb, target, ...rest] = c.args;
      if (!["run", "build", "test"].includes(verb) || target === undefined || target.startsWith("-") || rest.length > 0)
        return null;
      return { ...defaults, goKind: verb === "test" ? "test" : "build", scope: "package", target, module: c.cwd ?? "" };
    },
  };
}

registerRunConfigType(
  goType("go", { goKind: "build", scope: "package", target: ".", runAfterBuild: "true", useTags: "true" }),
);
registerRunConfigType(goType("go-test", { goKind: "test", scope: "package", target: ".", useTags: "true" }));

export const isGoKind = (kind: string) => kind === "go" || kind === "go-test";

// The kinds only the back end detects, by their own names.
const BACKEND_KINDS: Record<string, string> = {
  deno: "Deno",
  bun: "Bun",
  make: "Make",
  just: "Just",
  cmake: "CMake",
  rake: "Rake",
};

export function kindLabel(kind: string): string {
  const type = registry.get(kind);
  if (type) return type.label;
  if (BACKEND_KINDS[kind]) return BACKEND_KINDS[kind];
  if (kind === "") return text("run.kind.other");
  return kind[0].toUpperCase() + kind.slice(1);
}
