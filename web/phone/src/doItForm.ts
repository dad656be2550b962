// "Do It"'s state as one value: the role sets a phone may start and the one chosen, the profile of
// each role (the preselected ones filled in where the user chose none), the requirement, and the
// launch under way with its failure. Every change is a pure step of `doIt`.
import type { LaunchSets, Profile, ProfileChoices } from "./commands";

const LAUNCHABLE_SETS = ["single", "devops", "qa"];
const DEFAULT_REVIEW_ROUNDS = 5;

// The sets offered, in the order of LAUNCHABLE_SETS.
/** @testOnly */
export function offeredSets(sets: LaunchSets["sets"]): LaunchSets["sets"] {
  return LAUNCHABLE_SETS.flatMap((id) => sets.filter((s) => s.id === id));
}

export function reviewRounds(roles: LaunchSets["sets"][number]["roles"]): number {
  for (const r of roles)
    if (r.maxReviewRoundsDefault !== null && r.maxReviewRoundsDefault !== undefined) return r.maxReviewRoundsDefault;
  return DEFAULT_REVIEW_ROUNDS;
}

/** @testOnly */
export interface DoItState {
  sets: LaunchSets | null;
  profiles: Profile[];
  setId: string | null;
  choices: Record<string, string>;
  installed: Record<string, boolean>;
  // The roles (joined by spaces) whose preselection has been read.
  choicesFor: string | null;
  requirement: string;
  busy: boolean;
  error: string | null;
}

/** @testOnly */
export type DoItStep =
  | { type: "loaded"; sets: LaunchSets | null; profiles: Profile[] | null }
  | { type: "failed"; error: string }
  | { type: "set"; id: string }
  | { type: "preselected"; answer: ProfileChoices | null }
  | { type: "choicesRead"; roles: string }
  | { type: "profile"; role: string; id: string }
  | { type: "requirement"; text: string }
  | { type: "launching" };

export function initialDoIt(requirement: string): DoItState {
  return {
    sets: null,
    profiles: [],
    setId: null,
    choices: {},
    installed: {},
    choicesFor: null,
    requirement,
    busy: false,
    error: null,
  };
}

export function doIt(s: DoItState, step: DoItStep): DoItState {
  switch (step.type) {
    case "loaded": {
      const offered = offeredSets(step.sets?.sets ?? []);
      return {
        ...s,
        sets: { governanceRoot: step.sets?.governanceRoot ?? "", sets: offered },
        profiles: step.profiles ?? [],
        setId: offered.find((x) => x.id === "single")?.id ?? offered[0]?.id ?? null,
      };
    }
    case "failed":
      return { ...s, error: step.error, busy: false };
    case "set":
      return { ...s, setId: step.id };
    case "preselected": {
      // A role the user already gave a profile keeps it.
      const choices = { ...s.choices };
      for (const [role, profile] of Object.entries(step.answer?.preselected ?? {}))
        if (profile && !choices[role]) choices[role] = profile;
      return { ...s, installed: step.answer?.installed ?? {}, choices };
    }
    case "choicesRead":
      return { ...s, choicesFor: step.roles };
    case "profile":
      return { ...s, choices: { ...s.choices, [step.role]: step.id } };
    case "requirement":
      return { ...s, requirement: step.text };
    case "launching":
      return { ...s, busy: true, error: null };
  }
}

/** @testOnly */
export const chosenSet = (s: DoItState) => s.sets?.sets.find((x) => x.id === s.setId);
const roleKey = (s: DoItState) => (chosenSet(s)?.roles ?? []).map((r) => r.role).join(" ");

export function doItLoading(s: DoItState): boolean {
  return !s.sets || (chosenSet(s) !== undefined && s.choicesFor !== roleKey(s));
}

// Launch: a set chosen, a requirement, a profile for every role, nothing under way.
export function doItReady(s: DoItState): boolean {
  const chosen = chosenSet(s);
  return (
    s.sets !== null &&
    chosen !== undefined &&
    s.requirement.trim() !== "" &&
    chosen.roles.every((r) => Boolean(s.choices[r.role])) &&
    !s.busy
  );
}
