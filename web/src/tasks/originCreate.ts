// Create Origin Task: adds an application task for a development that was not born from one, tells it
// apart among the new tasks, plans it and notes the development against it. Each step's failure
// stops there with its own text.
import { text } from "../i18n";
import { errorText } from "../ipc";
import type { TaskPriority, TaskRecord } from "./api";

/** @testOnly */
export interface OriginApi {
  load: () => Promise<TaskRecord[]>;
  add: (
    title: string,
    options: { description?: string; project?: string; priority?: TaskPriority },
  ) => Promise<TaskRecord[]>;
  plan: (taskId: number) => Promise<unknown>;
  realize: (taskId: number, developmentId: string) => Promise<unknown>;
}

export const originTitle = (name: string) => [...name].slice(0, 60).join("");

// Null when every step went through, else the text to show in the editor.
export async function createOriginTask(
  api: OriginApi,
  development: { id: string; project: string },
  draft: { text: string; description: string; priority?: TaskPriority },
): Promise<string | null> {
  let added: TaskRecord[];
  let before: Set<number>;
  try {
    before = new Set((await api.load()).map((t) => t.id));
    added = await api.add(draft.text, {
      description: draft.description || undefined,
      project: development.project,
      priority: draft.priority,
    });
  } catch (e) {
    return text("originTask.addFailed", { error: errorText(e) });
  }
  const fresh = added.filter(
    (t) => !before.has(t.id) && t.text.trim() === draft.text.trim() && t.project === development.project,
  );
  if (fresh.length !== 1) return text("originTask.ambiguous");
  const id = fresh[0].id;
  try {
    await api.plan(id);
  } catch (e) {
    return text("originTask.stateFailed", { id, error: errorText(e) });
  }
  try {
    await api.realize(id, development.id);
  } catch (e) {
    return text("originTask.realizedFailed", { id, error: errorText(e) });
  }
  return null;
}
