// What the pointer does to a row: a click selects it (Ctrl adds or takes it away, Shift selects from
// the lead) and, as the options say, opens its file or its folder; a double click activates it.
import type { MouseEvent } from "react";
import type { Row } from "./model";
import { openFile } from "./operations";
import { select, toggleFolder, type TreeState } from "./store";

// A folder opens or closes, a member opens its file at the member, a file opens.
export function activateRow(r: Row): void {
  if (r.node.dir) toggleFolder(r.node.chain);
  else if (r.node.member) openFile(r.node.path, false, r.node.member);
  else openFile(r.node.path);
}

export function clickRow(e: MouseEvent, r: Row, s: TreeState, rows: readonly Row[]): void {
  if (e.ctrlKey || e.metaKey) {
    const next = new Set(s.selected);
    if (next.has(r.node.key)) next.delete(r.node.key);
    else next.add(r.node.key);
    select([...next], r.node.key);
    return;
  }
  if (e.shiftKey && s.lead) {
    const a = rows.findIndex((x) => x.node.key === s.lead);
    const b = rows.indexOf(r);
    const [lo, hi] = a < b ? [a, b] : [b, a];
    select(
      rows.slice(lo, hi + 1).map((x) => x.node.key),
      s.lead,
    );
    return;
  }
  select([r.node.key], r.node.key);
  if (e.detail > 1 && !(r.node.dir && s.options.singleClickExpand && e.detail % 2 === 1)) return;
  if (r.node.dir && s.options.singleClickExpand) toggleFolder(r.node.chain);
  else if (!r.node.dir && (s.options.singleClickOpen || s.options.previewTab))
    openFile(r.node.path, !s.options.singleClickOpen);
  else if (!r.node.dir && s.options.autoscrollToSource) openFile(r.node.path, s.options.previewTab);
}
