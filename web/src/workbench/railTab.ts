// The rail's tab, which follows the active thread: one that leaves the selected tab takes the rail
// to the tab that holds it.
import { useEffect, useRef, useState } from "react";
import { isUnsent, type SessionMarks } from "../sessions/marks";
import { inTab, tabHolding, type AgentMark, type RailTab, type ThreadRecord } from "../threads/rail";
import { shownState } from "./RailRow";

export function useRailTab(
  active: string | null,
  agent: Readonly<Record<string, AgentMark>>,
  marks: SessionMarks,
  ordered: readonly ThreadRecord[],
) {
  const [tab, setTab] = useState<RailTab>("all");
  const activeWasIn = useRef(false);
  useEffect(() => {
    if (!active || tab === "all") {
      activeWasIn.current = false;
      return;
    }
    const record = ordered.find((t) => t.id === active);
    const notSent = isUnsent(marks, active, record && shownState(record, marks));
    const inIt = inTab(tab, agent[active] ?? null, notSent);
    if (activeWasIn.current && !inIt) {
      const to = tabHolding(agent[active] ?? null, notSent);
      if (to) setTab(to);
    }
    activeWasIn.current = inIt;
  }, [active, tab, agent, marks, ordered]);
  return [tab, setTab] as const;
}
