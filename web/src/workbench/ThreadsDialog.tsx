// The Threads dialog: every thread of the window with its roots and branch, a Delete button each, and
// a click that makes one active; under them the thread records the catalog could not read.
import { Button, Dialog } from "../components";
import { text } from "../i18n";
import { sessionMarks } from "../sessions/marks";
import { useStore } from "../state";
import { openThreadDialog } from "../threads/dialogs";
import { setActiveThread, threadsState } from "../threads/store";
import { useRailModel } from "./railModel";

const countLabel = (count: number) => text(count === 1 ? "thread.unreadableOne" : "thread.unreadableMany", { count });

export function ThreadsDialog({ onClose }: { onClose: () => void }) {
  const { ordered } = useRailModel();
  const marks = useStore(sessionMarks);
  const problems = useStore(threadsState).problems ?? [];
  return (
    <Dialog title={text("threads.title")} onClose={onClose} width={560}>
      {ordered.length === 0 ? (
        <p>{text("thread.noneYet")}</p>
      ) : (
        <ul className="threads-dialog-list">
          {ordered.map((t) => {
            const roots = t.roots?.length ?? 0;
            const where = `${text(roots === 1 ? "threads.rootOne" : "threads.rootMany", { count: roots })} ${t.branch ?? t.id}`;
            const missing = marks.missingProfile[t.id];
            return (
              <li
                key={t.id}
                className="threads-dialog-row"
                data-tooltip={[t.description, where].filter(Boolean).join(" · ")}
              >
                <button
                  type="button"
                  className="threads-dialog-open"
                  onClick={() => {
                    setActiveThread(t.id);
                    onClose();
                  }}
                >
                  <span className="threads-dialog-name">
                    {t.name}
                    {marks.deleting[t.id] && <span className="tk-spinner" aria-hidden="true" />}
                  </span>
                  {t.description && <span className="threads-dialog-description">{t.description}</span>}
                  <code className="tk-id">{where}</code>
                  {missing !== undefined && (
                    <span className="threads-dialog-missing">
                      {text("threads.profileMissing")} <code className="tk-id">{missing}</code>
                    </span>
                  )}
                </button>
                <Button
                  size="sm"
                  variant="destructive"
                  disabled={!!marks.deleting[t.id]}
                  onClick={() => openThreadDialog({ kind: "delete", id: t.id })}
                >
                  {text("deletion.confirm")}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {problems.length > 0 && (
        <section className="threads-dialog-problems" aria-label={countLabel(problems.length)}>
          <h3 className="tk-h3">{countLabel(problems.length)}</h3>
          <p>
            {text("thread.unreadableExplainBefore")} <code>quorrel</code> {text("thread.unreadableExplainAfter")}
          </p>
          <ul>
            {problems.map((p) => (
              <li key={p.path || p.file}>
                <code className="tk-id" data-tooltip={p.path}>
                  {p.file}
                </code>{" "}
                {p.message}
              </li>
            ))}
          </ul>
        </section>
      )}
    </Dialog>
  );
}
