// Unwrap/Remove: the statements and clauses around the caret whose body holds it, each offered as
// "Unwrap '{label}'"; applying one puts the body in the target's place.
import type { Text } from "@codemirror/state";

/** @testOnly */
export interface TreeNode {
  kind: string;
  range: { start: { line: number; col: number }; end: { line: number; col: number } };
  field?: string;
}

const STATEMENTS = new Set([
  "if_statement",
  "if_expression",
  "if_let_expression",
  "for_statement",
  "for_in_statement",
  "for_of_statement",
  "enhanced_for_statement",
  "foreach_statement",
  "for_range_loop",
  "range_based_for_statement",
  "for_expression",
  "while_statement",
  "while_expression",
  "while_let_expression",
  "do_statement",
  "loop_expression",
  "try_statement",
  "try_with_resources_statement",
  "with_statement",
  "synchronized_statement",
  "unsafe_block",
  "lock_statement",
  "using_statement",
]);
const CLAUSES: Record<string, string> = {
  else_clause: "else",
  elif_clause: "elif",
  else_if_clause: "else if",
  catch_clause: "catch",
  except_clause: "except",
  finally_clause: "finally",
};
const BODY_KIND = /block|body|statement|compound|suite/;
const BODY_FIELD = new Set(["consequence", "alternative", "body"]);
const NOT_BODY_FIELD = new Set([
  "condition",
  "left",
  "right",
  "value",
  "pattern",
  "initializer",
  "update",
  "resources",
  "parameters",
  "type",
  "name",
]);

const isBody = (n: TreeNode) =>
  !(n.field && NOT_BODY_FIELD.has(n.field)) && (BODY_KIND.test(n.kind) || (!!n.field && BODY_FIELD.has(n.field)));

interface UnwrapOption {
  label: string;
  target: TreeNode;
  body: TreeNode;
}

const offsetOf = (doc: Text, p: { line: number; col: number }) => {
  const line = doc.line(Math.max(1, Math.min(doc.lines, p.line + 1)));
  return line.from + Math.min(line.length, p.col);
};

function statementLabel(doc: Text, n: TreeNode, body: TreeNode): string {
  if (body.field === "alternative") return "else";
  const head = doc.sliceString(offsetOf(doc, n.range.start), offsetOf(doc, n.range.start) + 20);
  const word = /^[A-Za-z_]+/.exec(head)?.[0];
  return word ?? n.kind.replace(/_(statement|expression|block)$/, "");
}

// `chain` is the innermost node first, then its ancestors.
export function unwrapOptions(doc: Text, chain: readonly TreeNode[]): UnwrapOption[] {
  const out: UnwrapOption[] = [];
  const seen = new Set<string>();
  for (let i = 1; i < chain.length; i++) {
    const child = chain[i - 1];
    const n = chain[i];
    if (!isBody(child)) continue;
    let target: TreeNode | undefined;
    let label: string;
    if (STATEMENTS.has(n.kind)) {
      target = n;
      label = statementLabel(doc, n, child);
    } else if (CLAUSES[n.kind]) {
      target = chain.slice(i + 1).find((a) => STATEMENTS.has(a.kind));
      label = CLAUSES[n.kind];
    } else continue;
    if (!target) continue;
    const key = `${offsetOf(doc, target.range.start)}:${label}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ label, target, body: child });
  }
  return out;
}

// The change an option makes: the target's lines replaced by the body's, re-indented, or the
// target's text by the body's when it shares its lines with other text.
export function unwrapChange(doc: Text, o: UnwrapOption): { from: number; to: number; insert: string } {
  const tFrom = offsetOf(doc, o.target.range.start);
  const tTo = offsetOf(doc, o.target.range.end);
  let bFrom = offsetOf(doc, o.body.range.start);
  let bTo = offsetOf(doc, o.body.range.end);
  const body = doc.sliceString(bFrom, bTo);
  if (body.startsWith("{") && body.endsWith("}")) {
    bFrom++;
    bTo--;
  }
  const inner = doc.sliceString(bFrom, bTo);
  const first = doc.lineAt(tFrom);
  const last = doc.lineAt(tTo);
  const fills = !first.text.slice(0, tFrom - first.from).trim() && !last.text.slice(tTo - last.from).trim();
  if (!fills) return { from: tFrom, to: tTo, insert: inner.trim() };
  const indent = /^[ \t]*/.exec(first.text)![0];
  const lines = inner.split("\n");
  while (lines.length && !lines[0].trim()) lines.shift();
  while (lines.length && !lines[lines.length - 1].trim()) lines.pop();
  if (lines.length === 0) {
    const to = last.number < doc.lines ? last.to + 1 : last.to;
    const from = last.number < doc.lines || first.number === 1 ? first.from : first.from - 1;
    return { from, to, insert: "" };
  }
  const common = Math.min(...lines.filter((l) => l.trim()).map((l) => /^[ \t]*/.exec(l)![0].length));
  const text = lines.map((l) => (l.trim() ? indent + l.slice(common) : "")).join("\n");
  return { from: first.from, to: last.to, insert: text };
}
