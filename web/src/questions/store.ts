// The open questions of the window, read at start and on every change of the question store (the
// MCP server writes it directly). A re-read that brings a question not seen before opens the dialog.
import { questionsList } from "../runs/api";
import { newestRead } from "../floor/newestRead";
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { onQuestionsChanged, type QuestionView } from "./api";

interface QuestionsState {
  list: QuestionView[];
  // The dialog, with the development group it shows; null when closed.
  open: { group: string | null } | null;
}

export const questionsState = new Store<QuestionsState>({ list: [], open: null });

interface QuestionGroup {
  developmentId: string;
  questions: QuestionView[];
}

// Grouped by development, in order of first appearance.
export function groupQuestions(list: readonly QuestionView[]): QuestionGroup[] {
  const groups: QuestionGroup[] = [];
  for (const q of list) {
    let g = groups.find((x) => x.developmentId === q.developmentId);
    if (!g) groups.push((g = { developmentId: q.developmentId, questions: [] }));
    g.questions.push(q);
  }
  return groups;
}

export function openQuestions(group: string | null): void {
  questionsState.update((s) => ({ ...s, open: { group } }));
}

export function closeQuestions(): void {
  questionsState.update((s) => ({ ...s, open: null }));
}

const listRead = newestRead();

export function reloadQuestions(first = false): Promise<void> {
  const stands = listRead();
  return questionsList().then(
    (list) => {
      if (!stands() || !Array.isArray(list)) return;
      questionsState.update((s) => {
        const before = new Set(s.list.map((q) => q.id));
        const arrived = !first && list.some((q) => !before.has(q.id));
        const open = arrived && !s.open ? { group: null } : s.open;
        return { list, open };
      });
    },
    (e: unknown) => logFailure("the pending questions could not be read", e),
  );
}

export function startQuestions(): () => void {
  questionsState.set({ list: [], open: null });
  void reloadQuestions(true);
  return onQuestionsChanged(() => void reloadQuestions());
}

// A development's name among the listed projects' developments, else its id.
export function developmentName(
  id: string,
  projects: readonly { developments?: readonly { id: string; name: string }[] }[],
): string {
  for (const p of projects) {
    const d = p.developments?.find((x) => x.id === id);
    if (d) return d.name;
  }
  return id;
}

export function questionGroupsForMenu(
  list: readonly QuestionView[],
  projects: readonly { developments?: readonly { id: string; name: string }[] }[],
): { id: string; name: string; count: number }[] {
  return groupQuestions(list).map((g) => ({
    id: g.developmentId,
    name: developmentName(g.developmentId, projects),
    count: g.questions.length,
  }));
}
