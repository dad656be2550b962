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
  // The MCP server given to each session (the profile's `mcp`), when declared.
  mcpDeclared: boolean;
  mcpArgs: string[];
  mcpEnv: { key: string; value: string }[];
  mcpFile: string;
  mcpPassesThread: "unset" | "yes" | "no";
  // How the agent's start-up screen is recognised and answered (the profile's `startupScreen`).
  startupDeclared: boolean;
  startupPointer: string;
  startupReadyPrompt: string;
  startupReadyFrame: string;
  startupTrustQuestion: string;
  startupTrustAccept: string;
  startupTrustReject: string;
  startupTrustShowsFolder: boolean;
  startupQuietMs: string;
  startupDeadlineMs: string;
}

export const DEFAULT_CHANNELS = {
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
    ...mcpFormOf(undefined),
    ...startupFormOf(undefined),
  };
}

type McpFields = Pick<ProfileForm, "mcpDeclared" | "mcpArgs" | "mcpEnv" | "mcpFile" | "mcpPassesThread">;
type StartupFields = Pick<
  ProfileForm,
  | "startupDeclared"
  | "startupPointer"
  | "startupReadyPrompt"
  | "startupReadyFrame"
  | "startupTrustQuestion"
  | "startupTrustAccept"
  | "startupTrustReject"
  | "startupTrustShowsFolder"
  | "startupQuietMs"
  | "startupDeadlineMs"
>;

const textOf = (v: unknown) => (typeof v === "string" ? v : "");
const objectOf = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

function mcpFormOf(mcp: AgentProfile["mcp"] | null | undefined): McpFields {
  return {
    mcpDeclared: mcp != null,
    mcpArgs: [...(mcp?.args ?? [])],
    mcpEnv: Object.entries(mcp?.env ?? {}).map(([key, value]) => ({ key, value })),
    mcpFile: mcp?.file ?? "",
    mcpPassesThread: mcp?.passesThread === true ? "yes" : mcp?.passesThread === false ? "no" : "unset",
  };
}

function startupFormOf(screen: unknown): StartupFields {
  const s = objectOf(screen);
  const ready = objectOf(s?.ready);
  const trust = objectOf(s?.trust);
  const ms = (v: unknown) => (typeof v === "number" ? String(v) : "");
  return {
    startupDeclared: s !== null,
    startupPointer: textOf(s?.pointer),
    startupReadyPrompt: textOf(ready?.prompt),
    startupReadyFrame: textOf(ready?.frame),
    startupTrustQuestion: textOf(trust?.question),
    startupTrustAccept: textOf(trust?.accept),
    startupTrustReject: textOf(trust?.reject),
    startupTrustShowsFolder: trust?.showsFolder === true,
    startupQuietMs: ms(s?.quietMs),
    startupDeadlineMs: ms(s?.deadlineMs),
  };
}

const MILLISECONDS = /^\d+$/;

function mcpRecordOf(f: ProfileForm): AgentProfile["mcp"] {
  if (!f.mcpDeclared) return undefined;
  const env = Object.fromEntries(f.mcpEnv.filter((e) => e.key.trim() !== "").map((e) => [e.key.trim(), e.value]));
  const args = filled(f.mcpArgs);
  return {
    ...(args.length > 0 ? { args } : {}),
    ...(Object.keys(env).length > 0 ? { env } : {}),
    ...(f.mcpFile !== "" ? { file: f.mcpFile } : {}),
    ...(f.mcpPassesThread !== "unset" ? { passesThread: f.mcpPassesThread === "yes" } : {}),
  };
}

function startupRecordOf(f: ProfileForm): unknown {
  if (!f.startupDeclared) return undefined;
  const trusted = f.startupTrustQuestion.trim() !== "";
  return {
    ...(trusted
      ? {
          trust: {
            question: f.startupTrustQuestion,
            accept: f.startupTrustAccept,
            reject: f.startupTrustReject,
            showsFolder: f.startupTrustShowsFolder,
          },
        }
      : {}),
    pointer: f.startupPointer,
    ready: { prompt: f.startupReadyPrompt, frame: f.startupReadyFrame },
    ...(MILLISECONDS.test(f.startupQuietMs.trim()) ? { quietMs: Number(f.startupQuietMs.trim()) } : {}),
    ...(MILLISECONDS.test(f.startupDeadlineMs.trim()) ? { deadlineMs: Number(f.startupDeadlineMs.trim()) } : {}),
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
    ...mcpFormOf(p.mcp),
    ...startupFormOf(p.startupScreen),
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
    mcp: mcpRecordOf(f),
    startupScreen: startupRecordOf(f),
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
  if (f.startupDeclared) {
    if (f.startupPointer === "") out.push(text("profile.startupProblem.noPointer"));
    if (f.startupReadyPrompt === "") out.push(text("profile.startupProblem.noPrompt"));
    if ([...f.startupReadyFrame].length !== 1) out.push(text("profile.startupProblem.frame"));
    const trust = [f.startupTrustQuestion, f.startupTrustAccept, f.startupTrustReject].map((t) => t.trim() !== "");
    if (trust.some(Boolean) && !trust.every(Boolean)) out.push(text("profile.startupProblem.trust"));
    if ([f.startupQuietMs, f.startupDeadlineMs].some((v) => v.trim() !== "" && !MILLISECONDS.test(v.trim())))
      out.push(text("profile.startupProblem.milliseconds"));
  }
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
