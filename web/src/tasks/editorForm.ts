// The task editor's state as one value: the three fields, the one-shot agents and the one chosen, what
// is under way (saving, reading a file, formalizing) and the failure shown. Every change is a pure step
// of `editor`; what keeps Formalize disabled is read off the state.
import { text } from "../i18n";
import type { AgentProfile } from "../profiles/api";
import type { TaskPriority, TaskRecord } from "./api";

export interface EditorState {
  title: string;
  description: string;
  priority: TaskPriority | "";
  error: string | null;
  // The agent's error output under a failed formalization.
  stderr: string | null;
  saving: boolean;
  reading: boolean;
  // A file's text waiting for the user to confirm it replaces the description.
  replaceWith: string | null;
  profiles: AgentProfile[] | null;
  profilesError: string | null;
  agent: string;
  formalizing: boolean;
}

export type EditorStep =
  | { type: "edit"; field: "title" | "description" | "agent"; value: string }
  | { type: "priority"; value: TaskPriority | "" }
  | { type: "profiles"; list: AgentProfile[] }
  | { type: "profilesFailed"; error: string }
  | { type: "formalizing" }
  | { type: "formalizeFailed"; error: string; stderr: string | null }
  | { type: "formalized" }
  | { type: "reading" }
  | { type: "read" }
  | { type: "failed"; error: string }
  | { type: "replace"; content: string | null }
  | { type: "saving" }
  | { type: "saved"; failure: string | null };

export function initialEditor(task: TaskRecord | null, initialTitle?: string): EditorState {
  return {
    title: task?.text ?? initialTitle ?? "",
    description: task?.description ?? "",
    priority: task?.priority ?? "",
    error: null,
    stderr: null,
    saving: false,
    reading: false,
    replaceWith: null,
    profiles: null,
    profilesError: null,
    agent: "",
    formalizing: false,
  };
}

export function editor(s: EditorState, step: EditorStep): EditorState {
  switch (step.type) {
    case "edit":
      return { ...s, [step.field]: step.value };
    case "priority":
      return { ...s, priority: step.value };
    case "profiles": {
      // Only an agent that answers once without a console can formalize.
      const oneShot = step.list.filter((p) => p.oneShot);
      return { ...s, profiles: oneShot, agent: oneShot[0]?.id ?? "" };
    }
    case "profilesFailed":
      return { ...s, profilesError: step.error };
    case "formalizing":
      return { ...s, formalizing: true, error: null, stderr: null };
    case "formalizeFailed":
      return { ...s, error: step.error, stderr: step.stderr || s.stderr };
    case "formalized":
      return { ...s, formalizing: false };
    case "reading":
      return { ...s, reading: true, error: null };
    case "read":
      return { ...s, reading: false };
    case "failed":
      return { ...s, error: step.error };
    case "replace":
      return { ...s, replaceWith: step.content };
    case "saving":
      return { ...s, saving: true, error: null };
    case "saved":
      return { ...s, saving: false, error: step.failure ?? s.error };
  }
}

export const editorBusy = (s: EditorState) => s.saving || s.reading || s.formalizing;

// Why Formalize is disabled, or null when it may run.
export function formalizeBlocked(s: EditorState): string | null {
  if (s.profilesError) return text("task.formalize.profilesUnreadable", { message: s.profilesError });
  if (s.profiles === null) return text("task.formalize.readingProfiles");
  if (s.profiles.length === 0) return text("task.formalize.noProfile");
  if (!s.description.trim()) return text("task.formalize.emptyDescription");
  if (s.saving || s.reading) return text("task.formalize.busy");
  return null;
}

// The agent's name for the running line; an agent no longer listed shows its id.
export const agentName = (s: EditorState) => s.profiles?.find((p) => p.id === s.agent)?.name ?? s.agent;
