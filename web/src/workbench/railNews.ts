// The rail's news: the threads whose agent came to work or to wait while the user looked elsewhere,
// each forgotten once its thread is looked at (selected in the rail, or made active from outside).
import { useEffect, useRef, useState } from "react";
import { nextNews, type AgentMark, type News } from "../threads/rail";
import { setActiveThread } from "../threads/store";

// Threads made active from outside the rail (the go-to-thread keys) count as looked at.
const lookedAt = new Set<(id: string) => void>();

export function lookAtThread(id: string): void {
  setActiveThread(id);
  for (const listener of [...lookedAt]) listener(id);
}

export function useRailNews(agent: Record<string, AgentMark>, active: string | null) {
  const [news, setNews] = useState<News>({});
  const previous = useRef<Record<string, AgentMark>>({});

  useEffect(() => {
    setNews((n) => nextNews(previous.current, agent, n, active));
    previous.current = agent;
  }, [agent, active]);

  const seen = (id: string) =>
    setNews((n) => {
      if (!n[id]) return n;
      const next = { ...n };
      delete next[id];
      return next;
    });
  useEffect(() => {
    lookedAt.add(seen);
    return () => {
      lookedAt.delete(seen);
    };
  }, []);
  return { news, seen };
}
