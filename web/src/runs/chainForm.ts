// The chain confirmation's state as one value: where the chain would run as last worked out (asked
// again after the trunk is brought in), the user's answers to its questions (another profile, running
// an approved chain again, a branch behind its trunk) and the start under way with its refusal. Every
// change is a pure step of `chainForm`; whether Go is enabled is read off it.
import type { ChainTarget } from "./api";
import type { KeptLease } from "./chain";

/** @testOnly */
export interface ChainFormState {
  target: ChainTarget | null;
  failure: string | null;
  // Bumped to work the target out again.
  asked: number;
  another: boolean;
  rerun: boolean;
  behindOk: boolean;
  starting: boolean;
  startFailure: { text: string; lease: KeptLease | null } | null;
}

/** @testOnly */
export type ChainStep =
  | { type: "resolving" }
  | { type: "resolved"; target: ChainTarget | null }
  | { type: "unresolved"; error: string }
  | { type: "askAgain" }
  | { type: "answer"; question: "another" | "rerun" | "behindOk"; on: boolean }
  | { type: "starting" }
  | { type: "startFailed"; text: string; lease: KeptLease | null };

export const initialChainForm: ChainFormState = {
  target: null,
  failure: null,
  asked: 0,
  another: false,
  rerun: false,
  behindOk: false,
  starting: false,
  startFailure: null,
};

export function chainForm(s: ChainFormState, step: ChainStep): ChainFormState {
  switch (step.type) {
    case "resolving":
      return { ...s, target: null, failure: null };
    case "resolved":
      return { ...s, target: step.target };
    case "unresolved":
      return { ...s, failure: step.error };
    case "askAgain":
      // The trunk brought in: the branch is no longer the one accepted behind.
      return { ...s, behindOk: false, asked: s.asked + 1 };
    case "answer":
      return { ...s, [step.question]: step.on };
    case "starting":
      return { ...s, starting: true };
    case "startFailed":
      return { ...s, starting: false, startFailure: { text: step.text, lease: step.lease } };
  }
}

// What the target says of this start: whether it resumes the run in place, whether it is worked out
// (a thread's chain needs nothing worked out), and what it asks before running again.
export function chainFacts(s: ChainFormState, forIdentifier: boolean) {
  const resumption = s.target?.resumption ?? "fresh";
  const previous = resumption === "newRun" ? s.target?.previousRun : undefined;
  return {
    resumption,
    resuming: forIdentifier && resumption === "resume",
    resolved: !forIdentifier || s.target !== null,
    previous,
    approved: previous?.outcome === "APPROVED",
    behind: s.target?.trunkBehind,
  };
}

// Go: a profile (or the run resumed with its own), the target worked out, each question answered,
// no refusal shown and no trunk being brought in.
export function chainReady(
  s: ChainFormState,
  forIdentifier: boolean,
  profileReady: boolean,
  bringing: boolean,
): boolean {
  const f = chainFacts(s, forIdentifier);
  return (
    ((f.resuming && !s.another) || profileReady) &&
    f.resolved &&
    (!f.approved || s.rerun) &&
    (!f.behind || s.behindOk) &&
    s.startFailure === null &&
    !bringing
  );
}

// The text of where the chain works, by how it resumes and whether it merges into a development.
export function worktreeKey(target: ChainTarget): string {
  const resumption = target.resumption ?? "fresh";
  if (resumption === "resume") return "chain.confirm.worktreeResume";
  if (resumption === "restart") return "chain.confirm.worktreeRestart";
  if (resumption === "newRun") return "chain.confirm.worktreeNewRun";
  return target.mergeInto ? "chain.confirm.worktreeFromDevelopment" : "chain.confirm.worktreeAt";
}
