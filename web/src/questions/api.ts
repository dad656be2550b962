// The question commands and their event: the open questions that agents and runs ask the user, the
// user's answer, the questions a run asks, and the pilot's withdrawal when it is stopped.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export type { QuestionView } from "../runs/api";

// A free answer (possibly empty) or, with `choice`, the index of the option chosen.
export async function questionAnswer(id: string, text: string, choice?: number): Promise<void> {
  await invoke("question_answer", choice === undefined ? { id, text } : { id, text, choice });
}

// Something in the question store changed (asked, answered or withdrawn, here or by an agent): list again.
export function onQuestionsChanged(handler: () => void): UnlistenFn {
  return subscribe("questions_changed", () => handler());
}
