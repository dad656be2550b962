// A run configuration as the back end lists and saves it.
export interface BeforeLaunchTask {
  kind: "build" | "run";
  // The configuration a "run" task starts; null for "build".
  target: string | null;
}

export interface RunConfig {
  id: string;
  name: string;
  kind: string;
  command: string;
  args: string[];
  cwd: string | null;
  env: Record<string, string>;
  root: string;
  detected: boolean;
  params?: Record<string, string>;
  folder?: string;
  local?: boolean;
  isTest?: boolean;
  allowParallel?: boolean;
  includeSystemEnv?: boolean;
  envFiles?: string[];
  beforeLaunch?: BeforeLaunchTask[];
  compound?: string[];
  openToolWindow?: boolean;
  focusToolWindow?: boolean;
  emulateTerminal?: boolean;
  stopCommand?: string;
}

export interface RootError {
  file: string;
  line: number | null;
  message: string;
}

export interface ListedRoot {
  root: string;
  configs: RunConfig[];
  templates: RunConfig[];
  error: RootError | null;
}

export function copyConfig(config: RunConfig): RunConfig {
  return structuredClone(config);
}

// As the saves take it: every member the back end requires is present, and a stored one is never
// detected. A Go test configuration is stored as a Go one.
export function storedForm(c: RunConfig, template = false): RunConfig {
  return {
    ...c,
    kind: c.kind === "go-test" && !template ? "go" : c.kind,
    args: c.args ?? [],
    cwd: c.cwd ?? null,
    env: c.env ?? {},
    detected: false,
    isTest: c.isTest ?? false,
    allowParallel: c.allowParallel ?? false,
  };
}
