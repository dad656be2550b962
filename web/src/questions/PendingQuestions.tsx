// The Pending Questions dialog: the agents' and the pilot's open questions by development, answered
// a development at a time.
import { useEffect, useRef, useState } from "react";
import { Alert, Button, Dialog, Fieldset, Radio, Tabs, TextArea } from "../components";
import { runAction } from "../floor/actions";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { projectsState } from "../projects/store";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { questionAnswer, type QuestionView } from "./api";
import { closeQuestions, developmentName, groupQuestions, questionsState, reloadQuestions } from "./store";

const RESUME_KEY = "questions.fromRun.14";

interface Draft {
  choice: number | "other" | null;
  text: string;
}

// A pilot question's text is a catalog key, optionally followed by ":" and a subject.
/** @testOnly */
export function questionLegend(q: QuestionView): string {
  if (q.by !== "pilot") return q.text;
  const colon = q.text.indexOf(":");
  if (colon < 0) return text(q.text);
  return text("questions.aboutSubject", { sentence: text(q.text.slice(0, colon)), subject: q.text.slice(colon + 1) });
}

/** @testOnly */
export function isAnswered(q: QuestionView, d: Draft | undefined): boolean {
  const needsText = q.options.length === 0 || d?.choice === "other";
  if (!needsText) return typeof d?.choice === "number";
  if (q.by === "pilot" && q.text === RESUME_KEY) return true;
  return !!d?.text.trim();
}

export function PendingQuestions() {
  const { list, open } = useStore(questionsState);
  const threads = useStore(threadsState);
  const projects = useStore(projectsState);
  const [drafts, setDrafts] = useState<Record<string, Draft>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const hadGroups = useRef(false);
  const groups = groupQuestions(list);

  // Closes on its own once it had groups and has none left.
  useEffect(() => {
    if (!open) {
      hadGroups.current = false;
      return;
    }
    if (groups.length > 0) hadGroups.current = true;
    else if (hadGroups.current) closeQuestions();
  }, [open, groups.length]);
  if (!open || groups.length === 0) return null;

  const devName = (id: string) => developmentName(id, projects.listed);
  const group = groups.find((g) => g.developmentId === open.group) ?? groups[0];
  const draft = (id: string): Draft => drafts[id] ?? { choice: null, text: "" };
  const setDraft = (id: string, change: Partial<Draft>) =>
    setDrafts((all) => ({ ...all, [id]: { ...draft(id), ...change } }));
  const ready = group.questions.every((q) => isAnswered(q, drafts[q.id]));

  const accept = async () => {
    setBusy(true);
    setError(null);
    const done: string[] = [];
    for (const q of group.questions) {
      const d = draft(q.id);
      try {
        const answer = typeof d.choice === "number" ? q.options[d.choice] : d.text;
        // The pilot that asked takes the answer on (the engine runs register the action), and keeps
        // the question while its answer is on the way.
        const pilot = (phase: string) =>
          q.by === "pilot" &&
          runAction("engineruns.pilotAnswer", "other", { context: { questionId: q.id, answer, phase } });
        pilot("sending");
        try {
          await (typeof d.choice === "number" ? questionAnswer(q.id, answer, d.choice) : questionAnswer(q.id, answer));
        } catch (e) {
          pilot("refused");
          throw e;
        }
        pilot("sent");
        done.push(q.id);
      } catch (e) {
        if (errorKind(e) === "questionSettled") {
          done.push(q.id);
          continue;
        }
        setError(errorText(e));
        break;
      }
    }
    setDrafts((all) => Object.fromEntries(Object.entries(all).filter(([id]) => !done.includes(id))));
    setBusy(false);
    void reloadQuestions();
  };

  const origin = (q: QuestionView) => {
    if (q.by === "pilot") {
      const task = (q as { task?: string }).task;
      return task
        ? text("questions.origin.task", { id: task })
        : text("questions.origin.run", { ordinal: q.run ?? "" });
    }
    const asker = threads.list.find((t) => t.id === q.threadId);
    return text("questions.origin.thread", { name: asker?.name ?? q.threadId ?? q.by });
  };

  return (
    <Dialog title={text("questions.title")} onClose={closeQuestions} resizable width={640}>
      <Tabs
        label={text("questions.tabs")}
        selected={group.developmentId}
        onSelect={(id) => questionsState.update((s) => ({ ...s, open: { group: id } }))}
        tabs={groups.map((g) => ({ id: g.developmentId, label: devName(g.developmentId), count: g.questions.length }))}
      />
      <div className="questions-panel" role="tabpanel">
        {error && (
          <Alert tone="error" selectable>
            {error}
          </Alert>
        )}
        {group.questions.map((q) => {
          const d = draft(q.id);
          const asksText = q.options.length === 0 || d.choice === "other";
          return (
            <Fieldset key={q.id} legend={questionLegend(q)}>
              <p className="questions-origin">{origin(q)}</p>
              {q.options.map((o, i) => (
                <Radio
                  key={i}
                  name={`q-${q.id}`}
                  label={q.by === "pilot" ? text(o) : o}
                  checked={d.choice === i}
                  onChange={() => setDraft(q.id, { choice: i })}
                />
              ))}
              {q.options.length > 0 && (
                <Radio
                  name={`q-${q.id}`}
                  label={text("questions.other")}
                  checked={d.choice === "other"}
                  onChange={() => setDraft(q.id, { choice: "other" })}
                />
              )}
              {asksText && (
                <TextArea
                  aria-label={text("questions.free")}
                  rows={2}
                  value={d.text}
                  onChange={(e) => setDraft(q.id, { text: e.target.value })}
                />
              )}
            </Fieldset>
          );
        })}
        <div className="questions-actions">
          <Button
            variant="primary"
            disabled={!ready || busy}
            busy={busy}
            aria-label={ready ? text("questions.accept") : text("questions.acceptBlocked")}
            data-tooltip={ready ? undefined : text("questions.acceptBlocked")}
            onClick={() => void accept()}
          >
            {text("questions.accept")}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
