// The rules of the configurations that need no view: the form values of a configuration and their
// application, the preselected configuration, validation, names of new ones, the temporary list and
// the files whose change means the configurations may have changed.
import { isSubsequence } from "../floor/subsequence";
import { text } from "../i18n";
import { copyConfig, type RootError, type RunConfig } from "./record";
import { isGoKind, runConfigType, type CommandLine, type RunConfigType, type Values } from "./types";
import { joinWords } from "./words";

function commandLineOf(type: RunConfigType, values: Values, config: RunConfig, windows: boolean): CommandLine {
  return type.commandLine({ ...type.defaults, ...values }, { recorded: config.command, windows });
}

// The type's form values of a configuration, or null when its command line does not fit the form.
export function formValues(config: RunConfig, type: RunConfigType, windows: boolean): Values | null {
  const params = config.params ?? {};
  if (Object.keys(params).length > 0 && (!isGoKind(type.id) || params.goKind !== undefined)) return params;
  if (type.id === "compound") return {};
  const values = type.paramsFrom(config, windows);
  if (!values) return null;
  if (isGoKind(type.id)) return values;
  const built = commandLineOf(type, values, config, windows);
  const same =
    built.command === config.command &&
    joinWords(built.args) === joinWords(config.args) &&
    (!type.ownsWorkingDirectory || (built.cwd ?? null) === (config.cwd ?? null));
  return same ? values : null;
}

export function applyForm(config: RunConfig, type: RunConfigType, values: Values, windows: boolean): RunConfig {
  const built = commandLineOf(type, values, config, windows);
  const next: RunConfig = { ...config, params: { ...values }, command: built.command, args: built.args };
  if (type.ownsWorkingDirectory) next.cwd = built.cwd ?? null;
  const all = { ...type.defaults, ...values };
  if (isGoKind(type.id)) next.isTest = all.goKind === "test";
  else if (type.id === "cargo") next.isTest = all.subcommand === "test";
  delete next.stopCommand;
  return next;
}

export function commandLineText(config: RunConfig): string {
  return joinWords([config.command, ...config.args].filter((w, i) => i > 0 || w !== ""));
}

const LIKELY_RUN = /bootrun|spring-boot:run|runserver|run:|:run\b|\b(dev|start|serve)\b/;
const NOT_RUN = /build|package|lint|check|format|clean/;

function runScore(config: RunConfig): number {
  const said = `${config.id} ${config.name}`.toLowerCase();
  if (LIKELY_RUN.test(said)) return 3;
  if (NOT_RUN.test(said)) return 0;
  return config.isTest ? 1 : 2;
}

export function bestDetected(configs: readonly RunConfig[]): RunConfig | null {
  let best: RunConfig | null = null;
  let score = -1;
  for (const c of configs) {
    if (!c.detected) continue;
    const s = runScore(c);
    if (s > score) {
      best = c;
      score = s;
    }
  }
  return best;
}

// The first free name among `name`, "name (2)", "name (3)"…
function uniqueName(name: string, configs: readonly RunConfig[]): string {
  const taken = new Set(configs.map((c) => c.name.trim()));
  if (!taken.has(name)) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} (${n})`)) return `${name} (${n})`;
}

let counter = 0;
function newUserId(): string {
  counter += 1;
  return `user:${crypto.randomUUID().replace(/-/g, "").slice(0, 8)}${counter}`;
}

const BAD_ENV_NAME = /[=\s\0]/;

function includesItself(id: string, byId: Map<string, RunConfig>): boolean {
  const seen = new Set<string>();
  const walk = (at: string): boolean => {
    for (const member of byId.get(at)?.compound ?? []) {
      if (member === id) return true;
      if (seen.has(member)) continue;
      seen.add(member);
      if (walk(member)) return true;
    }
    return false;
  };
  return walk(id);
}

// What validating every configuration of a list looks up, built once for the list.
interface ConfigIndex {
  byId: Map<string, RunConfig>;
  names: Map<string, number>;
}

export function indexConfigs(all: readonly RunConfig[]): ConfigIndex {
  const names = new Map<string, number>();
  for (const c of all) names.set(c.name.trim(), (names.get(c.name.trim()) ?? 0) + 1);
  return { byId: new Map(all.map((c) => [c.id, c])), names };
}

export function validateConfig(
  config: RunConfig,
  all: readonly RunConfig[],
  windows: boolean,
  index: ConfigIndex = indexConfigs(all),
): Record<string, string> {
  const errors: Record<string, string> = {};
  if (config.detected) return errors;
  const type = runConfigType(config.kind);
  const values = type ? formValues(config, type, windows) : null;
  if (type && values) {
    const v = { ...type.defaults, ...values };
    for (const f of type.fields) {
      if (f.visible && !f.visible(v)) continue;
      const value = v[f.key] ?? "";
      if (f.required && f.control !== "checkbox" && value.trim() === "")
        errors[f.key] = text("run.field.required", { label: f.label });
      else if (f.validate) {
        const problem = f.validate(value, v);
        if (problem) errors[f.key] = problem;
      }
    }
  }
  if (config.name.trim() === "") errors.name = text("run.config.nameRequired");
  else if ((index.names.get(config.name.trim()) ?? 0) > (index.byId.has(config.id) ? 1 : 0))
    errors.name = text("run.config.nameTaken");
  const { byId } = index;
  if (config.kind === "compound") {
    const members = config.compound ?? [];
    if (members.length === 0) errors.compound = text("run.config.compoundEmpty");
    else if (includesItself(config.id, byId)) errors.compound = text("run.config.compoundSelf");
    else if (members.some((m) => !byId.has(m))) errors.compound = text("run.config.compoundMissing");
  } else if (config.command.trim() === "" && Object.keys(errors).every((k) => k === "name")) {
    errors.command = text("run.config.commandRequired");
  }
  if (
    (config.beforeLaunch ?? []).some((t) => t.kind === "run" && (t.target === config.id || !byId.has(t.target ?? "")))
  )
    errors.beforeLaunch = text("run.config.beforeLaunchMissing");
  for (const name of Object.keys(config.env)) {
    if (name.trim() === "") errors.env = text("run.config.envNameEmpty");
    else if (BAD_ENV_NAME.test(name)) errors.env = text("run.config.envNameInvalid", { name });
    if (errors.env) break;
  }
  if ((config.cwd ?? "").includes("\0")) errors.cwd = text("run.config.cwdInvalid");
  return errors;
}

// A new configuration of `type` in `root`, started from the root's template of that type.
export function newConfig(
  type: RunConfigType,
  root: string,
  template: RunConfig | undefined,
  all: readonly RunConfig[],
  windows: boolean,
): RunConfig {
  const base: RunConfig = {
    id: newUserId(),
    name: uniqueName(text("run.config.unnamed"), all),
    kind: type.id === "go-test" ? "go" : type.id,
    command: "",
    args: [],
    cwd: template?.cwd ?? null,
    env: { ...(template?.env ?? {}) },
    root,
    detected: false,
    local: true,
  };
  if (template) {
    const t = copyConfig(template);
    for (const key of [
      "isTest",
      "allowParallel",
      "includeSystemEnv",
      "envFiles",
      "beforeLaunch",
      "openToolWindow",
      "focusToolWindow",
      "emulateTerminal",
    ] as const) {
      if (t[key] !== undefined) (base as unknown as Record<string, unknown>)[key] = t[key];
    }
  }
  if (type.id === "compound") return { ...base, compound: [] };
  const values = { ...type.defaults, ...(template?.params ?? {}) };
  return applyForm(base, type, values, windows);
}

export function copyOf(config: RunConfig, all: readonly RunConfig[]): RunConfig {
  const copy = copyConfig(config);
  copy.id = newUserId();
  copy.name = uniqueName(text("run.config.copyOf", { name: config.name }), all);
  copy.detected = false;
  return copy;
}

export function freshTemplate(type: RunConfigType, root: string, windows: boolean): RunConfig {
  const base: RunConfig = {
    id: `template:${type.id}`,
    name: type.label,
    kind: type.id,
    command: "",
    args: [],
    cwd: null,
    env: {},
    root,
    detected: false,
  };
  return applyForm(base, type, { ...type.defaults }, windows);
}

const TEMPORARY_LIMIT = 5;

// Adds `config` last to the temporary list; while the root holds more than the limit, the oldest of
// that root that is not it and not running goes (else the oldest of the root).
export function addTemporary(
  list: readonly RunConfig[],
  config: RunConfig,
  running: (id: string) => boolean,
): RunConfig[] {
  const out = [...list.filter((c) => c.id !== config.id), config];
  for (;;) {
    const ofRoot = out.filter((c) => c.root === config.root);
    if (ofRoot.length <= TEMPORARY_LIMIT) return out;
    const drop = ofRoot.find((c) => c.id !== config.id && !running(c.id)) ?? ofRoot[0];
    out.splice(out.indexOf(drop), 1);
  }
}

const RELOADING_NAMES = new Set([
  "package.json",
  "deno.json",
  "deno.jsonc",
  "Cargo.toml",
  "build.gradle",
  "build.gradle.kts",
  "pom.xml",
  "go.mod",
  "go.work",
  "pyproject.toml",
  "setup.cfg",
  "pytest.ini",
  "manage.py",
  "Makefile",
  "justfile",
  "CMakeLists.txt",
  "CMakeCache.txt",
]);

export function changesConfigs(path: string): boolean {
  const parts = path.split(/[\\/]/);
  const name = parts[parts.length - 1] ?? "";
  if (RELOADING_NAMES.has(name)) return true;
  if (name.startsWith("index-") && name.endsWith(".json")) return true;
  return parts[parts.length - 2] === ".tarnwick" && name.startsWith("run") && name.endsWith(".toml");
}

// Fuzzy: every typed character in order, case and typed spaces ignored.
export function fuzzyMatches(name: string, query: string): boolean {
  return isSubsequence(query, name, { skipSpace: true });
}

export function rootName(root: string): string {
  return root.split(/[\\/]/).filter(Boolean).pop() ?? root;
}

export function rootErrorText(error: RootError): string {
  return error.line === null
    ? text("run.edit.rootError", { file: error.file, message: error.message })
    : text("run.edit.rootErrorLine", { file: error.file, line: error.line, message: error.message });
}
