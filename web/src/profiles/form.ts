// The profile dialog's form: what it edits of a launch profile, how it goes back over the stored
// record (fields the form does not show survive), its problems and the command line it shows.
import { text } from "../i18n";
import type { AgentProfile } from "./api";

export interface ProfileForm {
  id: string;
  name: string;
  command: string;
  args: string[];
  env: { key: string; value: string }[];
  resumeKind: "none" | "cwd" | "id";
  resumeArgs: string[];
  sessionIdFile: string;
  briefingKind: "none" | "arg" | "env";
  briefingArgs: string[];
  briefingEnv: string;
  waitingFile: string;
  workingFile: string;
  errorFile: string;
  oneShotArgs: string[];
}

const DEFAULT_CHANNELS = {
  waitingFile: ".agent/waiting",
  workingFile: ".agent/working",
  errorFile: ".agent/error",
};

export function newForm(): ProfileForm {
  return {
    id: "",
    name: "",
    command: "",
    args: [],
    env: [],
    resumeKind: "none",
    resumeArgs: [],
    sessionIdFile: "",
    briefingKind: "none",
    briefingArgs: [],
    briefingEnv: "",
    ...DEFAULT_CHANNELS,
    oneShotArgs: [],
  };
}

export function formOf(p: AgentProfile): ProfileForm {
  const noChannel = !p.waitingFile && !p.workingFile && !p.errorFile;
  const kind = p.instructions?.kind;
  return {
    id: p.id,
    name: p.name ?? "",
    command: p.command ?? "",
    args: [...(p.args ?? [])],
    env: Object.entries(p.env ?? {}).map(([key, value]) => ({ key, value })),
    resumeKind: p.resume?.kind === "cwd" || p.resume?.kind === "id" ? p.resume.kind : "none",
    resumeArgs: [...(p.resume?.args ?? [])],
    sessionIdFile: p.sessionIdFile ?? "",
    briefingKind: kind === "arg" || kind === "env" ? kind : "none",
    briefingArgs: [...(p.instructions?.args ?? [])],
    briefingEnv: p.instructions?.name ?? "",
    waitingFile: noChannel ? DEFAULT_CHANNELS.waitingFile : (p.waitingFile ?? ""),
    workingFile: noChannel ? DEFAULT_CHANNELS.workingFile : (p.workingFile ?? ""),
    errorFile: noChannel ? DEFAULT_CHANNELS.errorFile : (p.errorFile ?? ""),
    oneShotArgs: [...(p.oneShot?.args ?? [])],
  };
}

const filled = (list: readonly string[]) => list.filter((a) => a !== "");

// The stored record with the edited fields laid over it; fields left undefined are left out.
export function recordOf(f: ProfileForm, stored: AgentProfile | null): AgentProfile {
  const id = f.id.trim();
  const env = Object.fromEntries(f.env.filter((e) => e.key.trim() !== "").map((e) => [e.key.trim(), e.value]));
  const resumeArgs = filled(f.resumeArgs);
  const record: Record<string, unknown> = {
    ...(stored ?? {}),
    id,
    name: f.name.trim() || id,
    command: f.command.trim(),
    args: filled(f.args),
    env: Object.keys(env).length > 0 ? env : undefined,
    resume:
      f.resumeKind === "id"
        ? { kind: "id", args: resumeArgs }
        : f.resumeKind === "cwd"
          ? { kind: "cwd", ...(resumeArgs.length > 0 ? { args: resumeArgs } : {}) }
          : { kind: "none" },
    sessionIdFile: f.resumeKind === "id" && f.sessionIdFile.trim() ? f.sessionIdFile.trim() : undefined,
    instructions:
      f.briefingKind === "arg"
        ? { kind: "arg", args: filled(f.briefingArgs) }
        : f.briefingKind === "env" && f.briefingEnv.trim()
          ? { kind: "env", name: f.briefingEnv.trim() }
          : undefined,
    waitingFile: f.waitingFile.trim() || undefined,
    workingFile: f.workingFile.trim() || undefined,
    errorFile: f.errorFile.trim() || undefined,
    oneShot: filled(f.oneShotArgs).length > 0 ? { args: filled(f.oneShotArgs) } : undefined,
  };
  for (const k of Object.keys(record)) if (record[k] === undefined) delete record[k];
  return record as unknown as AgentProfile;
}

// The form's problems in order; identifier and executable only count for a changed form.
export function formProblems(f: ProfileForm, changed: boolean): string[] {
  const out: string[] = [];
  if (changed && !f.id.trim()) out.push(text("profile.idRequired"));
  if (changed && !f.command.trim()) out.push(text("profile.commandRequired"));
  if (!f.waitingFile.trim()) out.push(text("profile.channelProblem.noWaiting"));
  if (!f.workingFile.trim()) out.push(text("profile.channelProblem.noWorking"));
  if (!f.errorFile.trim()) out.push(text("profile.channelProblem.noError"));
  if (f.briefingKind === "arg" && !f.briefingArgs.some((a) => a.includes("{instructions}")))
    out.push(text("profile.briefingProblem.noMarker", { marker: "{instructions}" }));
  if (f.briefingKind === "env" && !f.briefingEnv.trim()) out.push(text("profile.briefingProblem.noVariable"));
  if (filled(f.oneShotArgs).length > 0 && !f.oneShotArgs.some((a) => a.includes("{prompt}")))
    out.push(text("profile.oneShotProblem.noMarker", { marker: "{prompt}" }));
  return out;
}

export function commandLine(command: string, args: readonly string[]): string {
  const quote = (a: string) => (a === "" || /[\s"]/.test(a) ? `"${a}"` : a);
  return [command, ...args.map(quote)].join(" ");
}

// Same form: compared member by member, as JSON.
export function sameForm(a: ProfileForm, b: ProfileForm): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
