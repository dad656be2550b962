// The launch profiles' commands and their one event: the profiles as the back end stores them, the
// choices offered for a launch's roles, and the loss of a profile that threads still name.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

interface ResumeStrategy {
  kind: "none" | "cwd" | "id";
  args?: string[];
}

interface InstructionsVehicle {
  kind: "none" | "arg" | "env";
  args?: string[];
  name?: string;
}

export interface SessionSetting {
  id: string;
  name: string;
  command: string;
  values: { value: string; label: string }[];
}

export interface McpVehicle {
  args?: string[];
  env?: Record<string, string>;
  file?: string;
  passesThread?: boolean;
}

// A launch profile. The declarations the page does not edit stay opaque and go back as they came.
export interface AgentProfile {
  id: string;
  name: string;
  command: string;
  args: string[];
  env?: Record<string, string>;
  resume: ResumeStrategy;
  sessionIdFile?: string;
  instructions?: InstructionsVehicle;
  waitingFile?: string;
  workingFile?: string;
  errorFile?: string;
  promptFile?: string;
  sessionStatus?: Record<string, string>;
  sessionSettings?: SessionSetting[];
  waitingSetup?: unknown;
  transcript?: { format: string; dir: string };
  oneShot?: { args: string[] };
  startupScreen?: unknown;
  graphServer?: unknown;
  mcp?: McpVehicle;
  mcpGlobal?: unknown;
}

export interface LaunchProfileChoices {
  installed: Record<string, boolean>;
  preselected: Record<string, string | null>;
}

interface ProfileMissing {
  threadId: string;
  profileId: string;
}

export async function profilesList(): Promise<AgentProfile[]> {
  const answer = await invoke("profiles_list");
  return Array.isArray(answer) ? (answer as AgentProfile[]) : [];
}

export function launchProfileChoices(roles: string[]): Promise<LaunchProfileChoices> {
  return invoke<LaunchProfileChoices>("launch_profile_choices", { roles });
}

// Answers the profile as stored: its id is the slug the file is named by.
export function profileSave(profile: AgentProfile): Promise<AgentProfile> {
  return invoke<AgentProfile>("profile_save", { profile });
}

export async function profileDelete(id: string): Promise<string[]> {
  const answer = await invoke<{ affectedThreadIds?: string[] }>("profile_delete", { id });
  return answer?.affectedThreadIds ?? [];
}

export async function profilesRestoreDefaults(): Promise<string[]> {
  const answer = await invoke<{ restored?: string[] }>("profiles_restore_defaults");
  return answer?.restored ?? [];
}

export function mcpIntegrationDefaultVia(profile: string): Promise<{ current?: McpVehicle; default?: McpVehicle }> {
  return invoke<{ current?: McpVehicle; default?: McpVehicle }>("mcp_integration_default_via", { profile });
}

/** @testOnly */
export interface SetupStepStatus {
  describe: string;
  satisfied: boolean;
  path: string;
  foreign?: { pointer: string; value: string };
  // What it writes was put there once, though it may have changed since.
  installed?: boolean;
}

// Whether a profile's waiting set-up is installed: its steps, its mark-file fields, its verify command.
export interface WaitingSetupStatus {
  profileReady: boolean;
  steps: SetupStepStatus[];
  verified: "yes" | "no" | "unknown";
  outdated?: { profileName: string; current: unknown };
}

export function waitingSetupCheck(profile: AgentProfile): Promise<WaitingSetupStatus> {
  return invoke<WaitingSetupStatus>("waiting_setup_check", { profile });
}

interface WaitingSetupRepair {
  profile: AgentProfile;
  status: WaitingSetupStatus;
}

export function waitingSetupRepair(profile: AgentProfile): Promise<WaitingSetupRepair> {
  return invoke<WaitingSetupRepair>("waiting_setup_repair", { profile });
}

// A deleted profile is still named by a thread.
export function onProfileMissing(handler: (missing: ProfileMissing) => void): UnlistenFn {
  return subscribe<ProfileMissing>("profile_missing", (record) => handler(record.payload));
}

// Formalising: one run at a time in the whole program; the answer is the agent's rewrite, trimmed.
export async function promptFormalize(
  profileId: string,
  text: string,
  context: { title?: string; project?: string } = {},
): Promise<string> {
  const answer = await invoke<{ text: string }>("prompt_formalize", {
    profileId,
    text,
    title: context.title ?? null,
    project: context.project ?? null,
  });
  return answer.text;
}

// True when a formalisation was running and has been told to stop.
export async function promptFormalizeStop(): Promise<boolean> {
  const answer = await invoke<{ stopped: boolean }>("prompt_formalize_stop");
  return answer.stopped === true;
}

interface DelegateInstructions {
  path: string;
  project: string | null;
}

// The machine's delegate instructions file as it applies to a thread; null when none applies.
export function delegateInstructions(threadId: string): Promise<DelegateInstructions | null> {
  return invoke<DelegateInstructions | null>("delegate_instructions", { threadId });
}

// --- A profile's MCP integration ---

export interface McpCheck {
  result: "verified" | "failed" | "unverified";
  cause?: string;
  action?: string;
}

export interface McpTest {
  at: string;
  registry: McpCheck;
  executable: McpCheck;
  response: McpCheck;
  identity: McpCheck;
  footprint?: { thread: string; at: string };
}

export interface McpIntegrationStatus {
  server: { path: string; exists: boolean; executable: boolean };
  session: { declared: boolean; passesThread?: boolean | null; switch?: { state: string } };
  global: {
    declared: boolean;
    status?: { steps: { path: string; satisfied: boolean }[]; verified: "yes" | "no" | "unknown" };
    foreignEntry?: { file: string; command: string };
    passesThread?: boolean | null;
  };
  liveSessions: number;
  lastTest?: McpTest;
}

export interface McpGlobalPreview {
  previewHash: string;
  steps: { file: string; before: string | null; after: string; foreignEntry?: { command: string } }[];
}

export const mcpIntegrationStatus = (profile: string) =>
  invoke<McpIntegrationStatus>("mcp_integration_status", { profile });
export const mcpIntegrationTest = (profile: string) => invoke<McpTest>("mcp_integration_test", { profile });
export const mcpGlobalPreview = (profile: string) => invoke<McpGlobalPreview>("mcp_global_preview", { profile });
export const mcpGlobalApply = (profile: string, previewHash: string) =>
  invoke<McpIntegrationStatus>("mcp_global_apply", { profile, previewHash });
