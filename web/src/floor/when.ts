// The condition of an action or a binding (`when`): names of context keys joined by `!`, `&&`, `||`,
// `==`, `!=` and parentheses. A malformed condition is false, never an error.

export type ContextValue = boolean | string | number | null | undefined;
export type ContextKeys = Readonly<Record<string, ContextValue>>;

export type WhenNode =
  | { kind: "name"; name: string }
  | { kind: "compare"; name: string; value: string; equal: boolean }
  | { kind: "not"; of: WhenNode }
  | { kind: "and" | "or"; left: WhenNode; right: WhenNode };

// Conditions come from keymaps and settings: a bound keeps a hostile one from costing much.
const MAX_LENGTH = 2000;
const MAX_DEPTH = 64;

type Token = { kind: "(" | ")" | "!=" | "==" | "!" | "&&" | "||" } | { kind: "name"; text: string };

function tokens(source: string): Token[] | null {
  const out: Token[] = [];
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    const two = source.slice(i, i + 2);
    if (two === "!=" || two === "==" || two === "&&" || two === "||") {
      out.push({ kind: two });
      i += 2;
    } else if (c === "(" || c === ")" || c === "!") {
      out.push({ kind: c });
      i++;
    } else {
      const m = /^[A-Za-z_][A-Za-z0-9_.-]*/.exec(source.slice(i));
      if (!m) return null;
      out.push({ kind: "name", text: m[0] });
      i += m[0].length;
    }
  }
  return out;
}

// The parsed condition, or null when it is malformed. A blank condition parses to null too; callers
// tell the two apart with isBlankWhen.
export function parseWhen(source: string): WhenNode | null {
  if (source.length > MAX_LENGTH) return null;
  const list = tokens(source);
  if (!list || list.length === 0) return null;
  let at = 0;
  const peek = () => list[at]?.kind;
  const or = (depth: number): WhenNode | null => {
    if (depth > MAX_DEPTH) return null;
    let left = and(depth);
    while (left && peek() === "||") {
      at++;
      const right = and(depth);
      left = right ? { kind: "or", left, right } : null;
    }
    return left;
  };
  const and = (depth: number): WhenNode | null => {
    let left = not(depth);
    while (left && peek() === "&&") {
      at++;
      const right = not(depth);
      left = right ? { kind: "and", left, right } : null;
    }
    return left;
  };
  const not = (depth: number): WhenNode | null => {
    if (peek() === "!") {
      at++;
      if (depth > MAX_DEPTH) return null;
      const of = not(depth + 1);
      return of ? { kind: "not", of } : null;
    }
    return primary(depth);
  };
  const primary = (depth: number): WhenNode | null => {
    const t = list[at];
    if (!t) return null;
    if (t.kind === "(") {
      at++;
      const inner = or(depth + 1);
      if (!inner || peek() !== ")") return null;
      at++;
      return inner;
    }
    if (t.kind !== "name") return null;
    at++;
    const op = peek();
    if (op === "==" || op === "!=") {
      at++;
      const other = list[at];
      if (!other || other.kind !== "name") return null;
      at++;
      return { kind: "compare", name: t.text, value: other.text, equal: op === "==" };
    }
    return { kind: "name", name: t.text };
  };
  const tree = or(0);
  return tree && at === list.length ? tree : null;
}

export function isBlankWhen(source: string | undefined): boolean {
  return !source || source.trim() === "";
}

function truthy(v: ContextValue): boolean {
  return v === true || (typeof v === "string" && v !== "");
}

export function evaluateNode(node: WhenNode, ctx: ContextKeys): boolean {
  switch (node.kind) {
    case "name":
      return truthy(ctx[node.name]);
    case "compare": {
      const v = ctx[node.name];
      const same = v !== undefined && v !== null && String(v) === node.value;
      return node.equal ? same : !same;
    }
    case "not":
      return !evaluateNode(node.of, ctx);
    case "and":
      return evaluateNode(node.left, ctx) && evaluateNode(node.right, ctx);
    case "or":
      return evaluateNode(node.left, ctx) || evaluateNode(node.right, ctx);
  }
}

export function evaluateWhen(source: string | undefined, ctx: ContextKeys): boolean {
  if (isBlankWhen(source)) return true;
  const tree = parseWhen(source!);
  return tree ? evaluateNode(tree, ctx) : false;
}
