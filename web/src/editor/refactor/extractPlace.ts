// Where Introduce Variable and Introduce Constant put the declaration so that every name the
// expression reads is bound there as it is at the expression. The line of the first occurrence
// serves while the names are bound in the file's own scope or in one that holds that line as a
// statement. A name bound only in a nested scope the line lies outside of (an arrow function or a
// closure written on one line, a comprehension) moves the declaration in: before the statement of
// that scope which holds the expression, or into an arrow function's (or Rust closure's) expression
// body, made a block; where the scope has no place for a statement (a Python comprehension or lambda,
// a loop's header) the extraction is refused. Only grammars with scopes (TypeScript, JavaScript,
// Python, Go, Rust) say where a name is bound; the others keep the line.

export interface Span {
  from: number;
  to: number;
}
export interface SyntaxSpan extends Span {
  kind: string;
}

type PlaceRefusal = "comprehension" | "lambda" | "noPlace";

type ExtractPlace =
  | { kind: "line" }
  // Before `statement`, on a line of its own.
  | { kind: "statement"; statement: SyntaxSpan }
  // The expression body made a block that holds the declaration, then returns (or ends with) the body.
  | { kind: "body"; body: SyntaxSpan; closing: "return" | "tail" }
  | { kind: "refused"; reason: PlaceRefusal };

// The scopes that are the whole file: any line of it is in them.
const ROOTS = new Set(["program", "module", "source_file", "translation_unit", "chunk"]);

// The nodes whose children are statements, per language family.
const JS_CONTAINERS = ["statement_block", "switch_case", "switch_default", "class_static_block", "program"];
const CONTAINERS: Record<string, readonly string[]> = {
  javascript: JS_CONTAINERS,
  typescript: JS_CONTAINERS,
  javascriptreact: JS_CONTAINERS,
  typescriptreact: JS_CONTAINERS,
  python: ["block", "module"],
  go: ["statement_list", "block", "expression_case", "default_case", "type_case", "communication_case", "source_file"],
  rust: ["block", "source_file"],
};

// Scopes whose expression body can be made a block, and how the block gives the value back.
const BODIES: Record<string, Record<string, "return" | "tail">> = {
  javascript: { arrow_function: "return" },
  typescript: { arrow_function: "return" },
  javascriptreact: { arrow_function: "return" },
  typescriptreact: { arrow_function: "return" },
  rust: { closure_expression: "tail" },
};
const BLOCK_BODIES = new Set(["statement_block", "block"]);

const COMPREHENSIONS = new Set([
  "list_comprehension",
  "dictionary_comprehension",
  "set_comprehension",
  "generator_expression",
]);

const within = (inner: Span, outer: Span) => outer.from <= inner.from && inner.to <= outer.to;

// Per name the expression reads, its occurrences in the file, each with the scope of the binding it
// reads (null: bound outside the file, or the tree cannot say).
export type Bindings = Map<string, { at: Span; scope: Span | null }[]>;

// The scopes of the bindings a copy of the expression reads, in order: copies that read the same
// bindings give the same list. A scope inside the copy itself (a closure's own parameter) is its own,
// alike in every copy.
export function readScopes(bindings: Bindings, e: Span): string[] {
  const out: string[] = [];
  for (const [name, list] of bindings)
    for (const b of list)
      if (within(b.at, e))
        out.push(`${name}@${!b.scope ? "outside" : within(b.scope, e) ? "own" : `${b.scope.from}-${b.scope.to}`}`);
  return out;
}

// The innermost of the scopes that hold the expression: those that bind a name it reads.
export function innermostScope(scopes: readonly Span[], expression: Span): Span | null {
  let best: Span | null = null;
  for (const s of scopes) if (within(expression, s) && !within(s, expression) && (!best || within(s, best))) best = s;
  return best;
}

/**
 * `chain`: the first replaced occurrence's node and its ancestors, innermost first; `scope`: the
 * innermost scope that binds a name the expression reads (null when none does); `lineStart`: where
 * the line of the first occurrence starts, after its indentation; `lineBefore(at)`: the text of the
 * line that holds offset `at`, from its start to `at`.
 */
export function extractPlace(
  language: string,
  chain: readonly SyntaxSpan[],
  scope: Span | null,
  lineStart: number,
  lineBefore: (at: number) => string,
): ExtractPlace {
  if (!scope) return { kind: "line" };
  const own = chain.find((n) => n.from === scope.from && n.to === scope.to);
  if (!own || ROOTS.has(own.kind)) return { kind: "line" };
  const containers = CONTAINERS[language];
  if (!containers) return { kind: "line" };
  for (let i = 0; i + 1 < chain.length && within(chain[i + 1], scope); i++) {
    if (!containers.includes(chain[i + 1].kind)) continue;
    const statement = chain[i];
    if (statement.from === lineStart) return { kind: "line" };
    // Python's one-line suite breaks only at its first statement: a later one shares the line with
    // statements that must stay before it.
    if (language === "python" && !/^\s*$|:\s*$/.test(lineBefore(statement.from))) return refused("noPlace");
    return { kind: "statement", statement };
  }
  const at = chain.indexOf(own);
  const body = at > 0 ? chain[at - 1] : null;
  const closing = BODIES[language]?.[own.kind];
  if (closing && body && body.to === own.to && !BLOCK_BODIES.has(body.kind)) return { kind: "body", body, closing };
  if (COMPREHENSIONS.has(own.kind)) return refused("comprehension");
  if (own.kind === "lambda") return refused("lambda");
  return refused("noPlace");
}

const refused = (reason: PlaceRefusal): ExtractPlace => ({ kind: "refused", reason });

/** @testOnly */
export interface PlacedEdit {
  from: number;
  to: number;
  insert: string;
}

/**
 * The edits that write `declaration` at `place` (not "line") and `name` over each occurrence, and
 * where the name stands in the document they make (the declaration's first). `indent`: the
 * indentation of a line; `unit`: one level of it; `semicolons`: whether a returned body ends with one.
 */
export function placedEdits(
  text: string,
  place: Extract<ExtractPlace, { kind: "statement" | "body" }>,
  occurrences: readonly Span[],
  declaration: string,
  name: string,
  opts: { indent: (at: number) => string; unit: string; semicolons: boolean; wholeStatement: boolean },
): { edits: PlacedEdit[]; names: number[] } {
  const sorted = [...occurrences].sort((a, b) => a.from - b.from);
  const nameAt = declaration.indexOf(name);
  if (place.kind === "body") {
    const { body } = place;
    const indent = opts.indent(body.from);
    const inner = indent + opts.unit;
    // The body's text with the occurrences in it named.
    let written = "";
    let pos = body.from;
    const inBody: number[] = [];
    for (const o of sorted) {
      if (o.from < body.from || o.to > body.to) continue;
      written += text.slice(pos, o.from);
      inBody.push(written.length);
      written += name;
      pos = o.to;
    }
    written += text.slice(pos, body.to);
    const [open, middle, close] =
      place.closing === "return"
        ? [`{\n${inner}`, `\n${inner}return `, `${opts.semicolons ? ";" : ""}\n${indent}}`]
        : ["{ ", " ", " }"];
    const insert = `${open}${declaration}${middle}${written}${close}`;
    const start = body.from + open.length;
    const valueAt = start + declaration.length + middle.length;
    return {
      edits: [{ from: body.from, to: body.to, insert }],
      names: [start + nameAt, ...inBody.map((n) => valueAt + n)],
    };
  }
  const { statement } = place;
  const before = text.slice(text.lastIndexOf("\n", statement.from - 1) + 1, statement.from);
  const ownLine = /^\s*$/.test(before);
  if (opts.wholeStatement && sorted.length === 1) {
    // The lone occurrence is the statement itself: the declaration takes its place.
    return {
      edits: [{ from: statement.from, to: statement.to, insert: declaration }],
      names: [statement.from + nameAt],
    };
  }
  // On its own line the statement keeps it and the declaration goes above; sharing its line, the
  // statement is moved to a line of its own under the declaration, one level in.
  const lineFrom = statement.from - before.length;
  const cut = ownLine ? lineFrom : statement.from - (before.length - before.trimEnd().length);
  const inner = ownLine ? before : opts.indent(statement.from) + opts.unit;
  const insert = ownLine ? `${inner}${declaration}\n` : `\n${inner}${declaration}\n${inner}`;
  const to = ownLine ? cut : statement.from;
  const edits: PlacedEdit[] = [{ from: cut, to, insert }];
  let shift = insert.length - (to - cut);
  const names = [cut + (ownLine ? inner.length : 1 + inner.length) + nameAt];
  for (const o of sorted) {
    edits.push({ from: o.from, to: o.to, insert: name });
    names.push(o.from + shift);
    shift += name.length - (o.to - o.from);
  }
  return { edits, names };
}
