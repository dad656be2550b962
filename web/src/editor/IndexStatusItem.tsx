// The editor index of the active thread's first root on the status bar: "building…" while its scan
// runs, then "ready" with the files it holds. Asked again while it builds and after the thread's files
// change, never on a timer once ready: an unwatched root is rescanned when it is asked about later.
import { useEffect, useRef, useState } from "react";
import { useRead } from "../floor/useLoad";
import { countText } from "../i18n";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { indexStatus, onFsChanged, type IndexStatus } from "./api";
import { threadRoots } from "./area";

const BUILDING_POLL_MS = 400;
const CHANGED_DELAY_MS = 1000;
const FAILED_RETRY_MS = 2000;

export function IndexStatusItem() {
  const { active: threadId, list } = useStore(threadsState);
  const root = threadId && list.length > 0 ? (threadRoots(threadId)[0] ?? null) : null;
  const [status, setStatus] = useState<IndexStatus | null>(null);
  // The next ask, while the root's index is building or after a refusal or a change of its files.
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const later = (ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(ask, ms);
  };

  const ask = useRead(
    () => (threadId && root ? indexStatus(threadId, root) : null),
    (answer) => {
      setStatus(answer);
      if (answer.state === "building") later(BUILDING_POLL_MS);
    },
    () => {
      // A refusal (a worktree still being made, say) is asked again a little later.
      setStatus(null);
      later(FAILED_RETRY_MS);
    },
    [threadId, root],
  );

  useEffect(() => {
    setStatus(null);
    if (!threadId || !root) return;
    const off = onFsChanged((p) => {
      if (p.threadId === threadId) later(CHANGED_DELAY_MS);
    });
    return () => {
      clearTimeout(timer.current);
      off();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- later only sets the timer; the root's files are what is heard
  }, [threadId, root]);

  if (!status) return null;
  const key = status.state === "building" ? "editor.index.building" : "editor.index.ready";
  return (
    <span className="frame-status-item" data-index-state={status.state}>
      {countText(key, status.files, { n: status.files.toLocaleString("en-US") })}
    </span>
  );
}
