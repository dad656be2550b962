// The question commands and their event: the open questions that agents and runs ask the user, the
// user's answer, the questions a run asks, and the pilot's withdrawal when it is stopped.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

// An open question as the back end lists it.
export interface QuestionView {
  id: string;
  // The question; the workbench's own questions carry a key of the text catalog ("questions.fromRun.14").
  text: string;
  options: string[];
  developmentId: string;
  threadId?: string;
  run?: number;
  by: "agent" | "pilot" | string;
  at: string;
}

// The outcomes of a run that the workbench asks about.
export type RunQuestionOutcome = 10 | 11 | 14;

export function questionsList(): Promise<QuestionView[]> {
  return invoke<QuestionView[]>("questions_list");
}

// A free answer (possibly empty) or, with `choice`, the index of the option chosen.
export async function questionAnswer(id: string, text: string, choice?: number): Promise<void> {
  await invoke("question_answer", choice === undefined ? { id, text } : { id, text, choice });
}

// Asks the user about a run that ended with one of the three outcomes; answers the question's id.
export function questionCreateForRun(
  developmentId: string,
  threadId: string,
  ordinal: number,
  outcome: RunQuestionOutcome,
): Promise<string> {
  return invoke<string>("question_create_for_run", { developmentId, threadId, ordinal, outcome });
}

// The pilot was stopped: its pending questions go, whatever the answer.
export async function questionsWithdraw(ids: string[]): Promise<void> {
  await invoke("questions_withdraw", { ids, reason: "stopped" });
}

// Something in the question store changed (asked, answered or withdrawn, here or by an agent): list again.
export function onQuestionsChanged(handler: () => void): UnlistenFn {
  return subscribe("questions_changed", () => handler());
}
