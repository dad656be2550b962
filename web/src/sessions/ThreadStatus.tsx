// The status bar's thread items: the active thread with its branch, and how many threads have a
// session.
import { text } from "../i18n";
import { useStore } from "../state";
import { isStopped, sessionMarks } from "./marks";
import { activeThread, projectScope, sessionCount, threadsState } from "../threads/store";

export function ActiveThreadStatus() {
  const active = activeThread(useStore(threadsState));
  // The project's own folder shown: a thread that lends its editor is not what the window is about.
  const onProject = useStore(projectScope);
  if (!active || onProject) return null;
  // Cut short before the other items are: the whole name and branch are its tooltip.
  return (
    <span
      className="frame-status-item frame-status-thread"
      title={active.branch ? `${active.name} ${active.branch}` : active.name}
    >
      {active.name} {active.branch && <code className="tk-id">{active.branch}</code>}
    </span>
  );
}

export function SessionCount() {
  const marks = useStore(sessionMarks);
  const sessions = sessionCount(useStore(threadsState), (id) => marks.live[id] === true && !isStopped(marks, id));
  const shown =
    sessions === 1 ? text("statusBar.sessionCountOne") : text("statusBar.sessionCountOther", { count: sessions });
  // Cut short in a narrow bar: the whole count is its tooltip.
  return (
    <span className="frame-status-item" aria-live="polite" title={shown}>
      {shown}
    </span>
  );
}
