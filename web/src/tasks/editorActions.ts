// The task editor's two ways of rewriting the description: formalized by a one-shot agent, or
// brought from a Markdown file (asking first when something is written already).
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { promptFormalize } from "../profiles/api";
import { pickFile } from "../ipc/pickers";
import type { EditorState, EditorStep } from "./editorForm";

const FILE_MAX = 32_000;

export const codePoints = (s: string) => [...s].length;

type Step = (step: EditorStep) => void;

export async function formalizeDescription(
  form: EditorState,
  project: string | undefined,
  step: Step,
  replace: (answer: string) => void,
): Promise<void> {
  step({ type: "formalizing" });
  try {
    replace(await promptFormalize(form.agent, form.description, { title: form.title, project }));
  } catch (e) {
    // Stopped by the user: nothing to say.
    if (errorKind(e) !== "formalizeStopped") {
      const err = errorData(e).stderr;
      step({ type: "formalizeFailed", error: errorText(e), stderr: typeof err === "string" ? err : null });
    }
  } finally {
    step({ type: "formalized" });
  }
}

export async function importDescription(form: EditorState, step: Step, replace: (content: string) => void) {
  step({ type: "reading" });
  try {
    const answer = await pickFile(text("task.pickFileForDescription"), ["md"]);
    if (!answer) return;
    const length = codePoints(answer.content);
    if (length > FILE_MAX)
      return step({ type: "failed", error: text("task.contentTooLong", { length, max: FILE_MAX }) });
    if (form.description.trim()) step({ type: "replace", content: answer.content });
    else replace(answer.content);
  } catch (e) {
    step({ type: "failed", error: errorText(e) });
  } finally {
    step({ type: "read" });
  }
}
