// The tree's keys: the keymap's shortcuts of the tree's actions, the arrows (along the rows, or along
// the matches while a speed search runs), Enter, and the speed search typed into the tree.
import { useMemo, useState, type KeyboardEvent } from "react";
import { chordsOfAction } from "../keymap/resolve";
import { strokeOfEvent } from "../keymap/chords";
import { currentKeymap } from "../keymap/store";
import { matchRank, parentOf, type Row } from "./model";
import { toggleRow } from "./rows";
import { runTreeAction } from "./treeActions";

const KEY_ACTIONS = [
  "project.newFile",
  "project.newInThisDirectory",
  "project.rename",
  "project.move",
  "project.delete",
  "project.copyElement",
  "project.copy",
  "project.cut",
  "project.paste",
  "project.copyAbsolutePath",
  "project.open",
  "project.findUsages",
  "project.reformatCode",
  "project.optimizeImports",
  "project.reloadFromDisk",
  "project.expandAll",
  "project.collapseAll",
  "project.compareWith",
];

// The speed search's row: the first of the best match of what was typed, -1 when none matches.
function bestMatch(rows: readonly Row[], typed: string): number {
  let best = -1;
  let bestRank = 0;
  rows.forEach((r, i) => {
    const k = matchRank(r.node.label, typed);
    if (k > bestRank) {
      bestRank = k;
      best = i;
    }
  });
  return best;
}

export function useTreeKeys(
  rows: readonly Row[],
  leadKey: string | null,
  focusRow: (index: number) => void,
  activate: (r: Row) => void,
) {
  const [typed, setTyped] = useState("");
  const rank = useMemo(() => {
    if (typed === "") return null;
    return new Map(rows.map((r) => [r.node.key, matchRank(r.node.label, typed)]));
  }, [rows, typed]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target instanceof HTMLInputElement) return;
    const stroke = strokeOfEvent(e.nativeEvent);
    if (stroke) {
      const keymap = currentKeymap.get();
      const id = KEY_ACTIONS.find((a) => chordsOfAction(keymap, a).includes(stroke));
      if (id && runTreeAction(id, rows)) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
    }
    const at = rows.findIndex((r) => r.node.key === leadKey);
    const lead = rows[at];
    const handled = (() => {
      switch (e.key) {
        case "ArrowDown":
          if (rank) {
            const next = rows.findIndex((r, i) => i > at && (rank.get(r.node.key) ?? 0) > 0);
            if (next >= 0) focusRow(next);
          } else focusRow(at + 1);
          return true;
        case "ArrowUp":
          if (rank) {
            let prev = -1;
            rows.forEach((r, i) => {
              if (i < at && (rank.get(r.node.key) ?? 0) > 0) prev = i;
            });
            if (prev >= 0) focusRow(prev);
          } else focusRow(at < 0 ? 0 : at - 1);
          return true;
        case "ArrowRight":
          if (lead?.expandable && !lead.expanded) toggleRow(lead);
          else focusRow(at + 1);
          return true;
        case "ArrowLeft":
          if (lead?.expandable && lead.expanded) toggleRow(lead);
          else if (lead) {
            const parent = rows.findIndex((r) => r.node.key === parentOf(lead.node.chain[0]));
            if (parent >= 0) focusRow(parent);
          }
          return true;
        case "Enter":
          if (lead) activate(lead);
          setTyped("");
          return true;
        case "Escape":
          if (typed === "") return false;
          setTyped("");
          return true;
        case "Backspace":
          if (typed === "") return false;
          setTyped(typed.slice(0, -1));
          return true;
        default:
          if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
            const next = typed + e.key;
            setTyped(next);
            const best = bestMatch(rows, next);
            if (best >= 0) focusRow(best);
            return true;
          }
          return false;
      }
    })();
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  return { typed, rank, onKeyDown };
}
