// The profile choice behind the profile selector of the run, chain and retake confirmations: which
// profile is selected, and why nothing can run yet.
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import type { EngineProfile, ProfilePhase, ProfilesAnswer } from "./api";

export interface ProfileChoice {
  options: EngineProfile[];
  path: string;
  selected: string | null;
  phases: ProfilePhase[];
  why: string | null;
  raw: string | null;
}

// What the dialog holds while it asks: the engine's answer or failure, the user's pick, and the
// check of the selected profile.
export interface ProfileAsk {
  answer?: ProfilesAnswer;
  error?: unknown;
  pick?: string;
  // The check's result for one profile: accepted, or refused with what the engine said.
  check?: { profile: string; ok: true } | { profile: string; ok: false; raw: string };
}

const blank = (s: unknown): s is string => typeof s !== "string" || s.trim() === "";
const joinRaw = (...parts: unknown[]) => parts.filter((p): p is string => !blank(p)).join("\n") || null;

const valid = (options: EngineProfile[], id: string | undefined) =>
  id !== undefined && options.some((o) => o.id === id && o.invalid === undefined);

function selectedProfile(answer: ProfilesAnswer, pick: string | undefined): string | null {
  if (valid(answer.profiles, pick)) return pick as string;
  if (valid(answer.profiles, answer.default)) return answer.default;
  return null;
}

function failedChoice(error: unknown): ProfileChoice {
  const data = errorData(error);
  const path = typeof data.path === "string" ? data.path : "";
  const none = { options: [], path, selected: null, phases: [], raw: null };
  switch (errorKind(error)) {
    case "profilesNotExecutable":
      return { ...none, why: text("drovik.profiles.notExecutable", { path, reason: String(data.reason ?? "") }) };
    case "profilesIncompatible":
      return { ...none, why: text("drovik.profiles.incompatible", { path }), raw: joinRaw(data.stdout, data.stderr) };
    case "profilesExitCode":
      return {
        ...none,
        why: text("drovik.profiles.exitCode", { code: String(data.code ?? "") }),
        raw: joinRaw(data.stdout, data.stderr),
      };
    case "profilesNotADocument":
      return { ...none, why: text("drovik.profiles.notADocument", { path }) };
    case "profilesDefaultMissing":
      return {
        ...none,
        why: text("drovik.profiles.defaultMissing", {
          profile: String(data.default ?? ""),
          ids: String(data.ids ?? ""),
        }),
      };
    case "profilesEmpty":
      return { ...none, why: text("drovik.profiles.empty", { path }) };
    default:
      return { ...none, why: errorText(error) };
  }
}

export function profileChoice(ask: ProfileAsk): ProfileChoice {
  if (ask.error !== undefined) return failedChoice(ask.error);
  if (!ask.answer)
    return { options: [], path: "", selected: null, phases: [], why: text("drovik.profiles.asking"), raw: null };
  const { answer } = ask;
  const selected = selectedProfile(answer, ask.pick);
  const phases = answer.profiles.find((p) => p.id === selected)?.phases ?? [];
  const base = { options: answer.profiles, path: answer.path, selected, phases, raw: null };
  if (selected === null) return { ...base, why: text("drovik.profiles.noneMarked") };
  const check = ask.check?.profile === selected ? ask.check : undefined;
  if (!check) return { ...base, why: text("drovik.profiles.checking") };
  if (!check.ok)
    return {
      ...base,
      why: text("drovik.profiles.checkFailed", { profile: selected }),
      raw: blank(check.raw) ? null : check.raw,
    };
  return { ...base, why: null };
}

export const choiceReady = (c: ProfileChoice) => c.why === null && c.selected !== null;

// A refused check: the engine's stderr for profileCheckFailed, else the failure's text.
export function checkRefusal(error: unknown): string {
  if (errorKind(error) === "profileCheckFailed") {
    const stderr = errorData(error).stderr;
    return typeof stderr === "string" ? stderr : "";
  }
  return errorText(error);
}
