// The threads this window shows in the rail, and the marks the rail computes from them.
import { useMemo } from "react";
import { useShownProject } from "../frame/shown";
import { projectsState } from "../projects/store";
import { isStopped, sessionMarks } from "../sessions/marks";
import { useStore } from "../state";
import { createdHere } from "../threads/dialogs";
import { agentMark, railTree, treeThreads, type AgentMark } from "../threads/rail";
import { threadsState } from "../threads/store";
import { windowThreads } from "../threads/visible";

export function useRailModel() {
  const threads = useStore(threadsState);
  const projects = useStore(projectsState);
  const project = useShownProject();
  const created = useStore(createdHere);
  const marks = useStore(sessionMarks);
  const visible = useMemo(
    () => windowThreads(threads.list, project, projects.claimed, created, projects.listed),
    [threads.list, project, projects.claimed, created, projects.listed],
  );
  const groups = useMemo(() => railTree(project ? [project] : [], visible), [project, visible]);
  const ordered = useMemo(() => treeThreads(groups), [groups]);
  const stopped = useMemo(() => {
    const out: Record<string, true> = {};
    for (const t of visible) if (isStopped(marks, t.id)) out[t.id] = true;
    return out;
  }, [visible, marks]);
  const agent = useMemo(() => {
    const out: Record<string, AgentMark> = {};
    const flags = {
      deleting: marks.deleting,
      stopped,
      error: marks.error,
      waiting: marks.waiting,
      working: marks.working,
    };
    for (const t of visible) out[t.id] = agentMark(t.id, flags);
    return out;
  }, [visible, marks, stopped]);
  return { threads, visible, groups, ordered, agent, marks, project };
}
