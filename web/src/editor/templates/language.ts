// The template language: bodies with `$NAME$` variables, `$END$`, `$SELECTION$` and `$$`, variable
// expressions (string literals, references, function calls), and the expansion into a snippet of
// fields that Tab walks.

export interface TemplateVariable {
  name: string;
  expression: string;
  defaultValue: string;
  skipIfDefined: boolean;
}

type BodyPart =
  { kind: "text"; text: string } | { kind: "var"; name: string } | { kind: "end" } | { kind: "selection" };

const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function isVariableName(name: string): boolean {
  return NAME.test(name);
}

// A `$` not followed by a valid name and `$` is literal; `$$` is one dollar sign.
/** @testOnly */
export function parseBody(body: string): BodyPart[] {
  const out: BodyPart[] = [];
  let textRun = "";
  let i = 0;
  while (i < body.length) {
    const c = body[i];
    if (c !== "$") {
      textRun += c;
      i++;
      continue;
    }
    if (body[i + 1] === "$") {
      textRun += "$";
      i += 2;
      continue;
    }
    const close = body.indexOf("$", i + 1);
    const name = close > i ? body.slice(i + 1, close) : "";
    if (!NAME.test(name)) {
      textRun += "$";
      i++;
      continue;
    }
    if (textRun) out.push({ kind: "text", text: textRun });
    textRun = "";
    out.push(name === "END" ? { kind: "end" } : name === "SELECTION" ? { kind: "selection" } : { kind: "var", name });
    i = close + 1;
  }
  if (textRun) out.push({ kind: "text", text: textRun });
  return out;
}

// What the context functions read from the editor.
export interface TemplateContext {
  fileName?: string;
  className?: string;
  methodName?: string;
  user?: string;
  clipboard?: string;
  commentStart?: string;
  now?: Date;
  // The name `suggestVariableName()` gives (from the postfix expression), and the name written for a
  // variable that binds one in place of the guess (see `bindsName`).
  suggestedName?: string;
  freshName?: (guess: string) => string;
}

// The variables whose value is a name the template binds: the suggested one and the usual loop
// names (not Go's blank `_`, which binds nothing).
const BINDING_VARIABLES = new Set(["ITEM", "KEY", "I", "VALUE", "VAR"]);
function bindsName(v: Pick<TemplateVariable, "name" | "expression">, value: string): boolean {
  if (value === "_" || !NAME.test(value)) return false;
  return BINDING_VARIABLES.has(v.name) || /\bsuggestVariableName\s*\(/.test(v.expression);
}

// Words split at lower-to-upper changes, an upper run before a capitalised word, and non-alphanumerics.
export function wordsOf(s: string): string[] {
  return s
    .replace(/([\p{Ll}\p{N}])(\p{Lu})/gu, "$1 $2")
    .replace(/(\p{Lu})(\p{Lu}\p{Ll})/gu, "$1 $2")
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean);
}

const cap = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);
const low = (w: string) => w.toLowerCase();

const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export function formatDate(d: Date, format = "yyyy-MM-dd"): string {
  const pad = (n: number, w = 2) => String(n).padStart(w, "0");
  const fields: [string, () => string][] = [
    ["yyyy", () => String(d.getFullYear())],
    ["yy", () => pad(d.getFullYear() % 100)],
    ["MMMM", () => MONTHS[d.getMonth()]],
    ["MMM", () => MONTHS[d.getMonth()].slice(0, 3)],
    ["MM", () => pad(d.getMonth() + 1)],
    ["M", () => String(d.getMonth() + 1)],
    ["dd", () => pad(d.getDate())],
    ["d", () => String(d.getDate())],
    ["HH", () => pad(d.getHours())],
    ["H", () => String(d.getHours())],
    ["mm", () => pad(d.getMinutes())],
    ["ss", () => pad(d.getSeconds())],
    ["EEEE", () => DAYS[d.getDay()]],
    ["EEE", () => DAYS[d.getDay()].slice(0, 3)],
  ];
  let out = "";
  let i = 0;
  outer: while (i < format.length) {
    if (format[i] === "'") {
      const end = format.indexOf("'", i + 1);
      out += end < 0 ? format.slice(i + 1) : format.slice(i + 1, end);
      i = end < 0 ? format.length : end + 1;
      continue;
    }
    for (const [f, v] of fields)
      if (format.startsWith(f, i)) {
        out += v();
        i += f.length;
        continue outer;
      }
    out += format[i++];
  }
  return out;
}

type Fn = (args: string[], ctx: TemplateContext) => string;

const FUNCTIONS: Record<string, Fn> = {
  capitalize: ([s = ""]) => cap(s),
  decapitalize: ([s = ""]) => s.charAt(0).toLowerCase() + s.slice(1),
  camelCase: ([s = ""]) =>
    wordsOf(s)
      .map((w, i) => (i ? cap(low(w)) : low(w)))
      .join(""),
  pascalCase: ([s = ""]) =>
    wordsOf(s)
      .map((w) => cap(low(w)))
      .join(""),
  snakeCase: ([s = ""]) => wordsOf(s).map(low).join("_"),
  lowercaseAndDash: ([s = ""]) => wordsOf(s).map(low).join("-"),
  kebabCase: ([s = ""]) => wordsOf(s).map(low).join("-"),
  capitalizeAndUnderscore: ([s = ""]) =>
    wordsOf(s)
      .map((w) => w.toUpperCase())
      .join("_"),
  upperCase: ([s = ""]) => s.toUpperCase(),
  lowerCase: ([s = ""]) => s.toLowerCase(),
  concat: (args) => args.join(""),
  className: (_, c) => c.className ?? "",
  methodName: (_, c) => c.methodName ?? "",
  fileName: (_, c) => c.fileName ?? "",
  fileNameWithoutExtension: (_, c) => (c.fileName ?? "").replace(/\.[^.]*$/, ""),
  date: ([f], c) => formatDate(c.now ?? new Date(), f || undefined),
  time: (_, c) => formatDate(c.now ?? new Date(), "HH:mm"),
  user: (_, c) => c.user ?? "",
  clipboard: (_, c) => c.clipboard ?? "",
  complete: () => "",
  suggestVariableName: (_, c) => c.suggestedName ?? "",
  commentStart: (_, c) => c.commentStart ?? "//",
};

type Expr =
  { kind: "str"; value: string } | { kind: "ref"; name: string } | { kind: "call"; name: string; args: Expr[] };

const DEPTH = 32;

// Parses one expression; null when it does not read as one.
function parseExpression(src: string): Expr | null {
  let i = 0;
  const ws = () => {
    while (i < src.length && /\s/.test(src[i])) i++;
  };
  const one = (depth: number): Expr | null => {
    if (depth > DEPTH) return null;
    ws();
    const q = src[i];
    if (q === '"' || q === "'") {
      let value = "";
      i++;
      while (i < src.length && src[i] !== q) {
        if (src[i] === "\\" && i + 1 < src.length) i++;
        value += src[i++];
      }
      if (src[i] !== q) return null;
      i++;
      return { kind: "str", value };
    }
    const m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(src.slice(i));
    if (!m) return null;
    i += m[0].length;
    ws();
    if (src[i] !== "(") return { kind: "ref", name: m[0] };
    i++;
    const args: Expr[] = [];
    ws();
    if (src[i] === ")") {
      i++;
      return { kind: "call", name: m[0], args };
    }
    for (;;) {
      const a = one(depth + 1);
      if (!a) return null;
      args.push(a);
      ws();
      if (src[i] === ",") {
        i++;
        continue;
      }
      if (src[i] === ")") {
        i++;
        return { kind: "call", name: m[0], args };
      }
      return null;
    }
  };
  const e = one(0);
  ws();
  return e && i === src.length ? e : null;
}

// An unknown function, or one that throws, yields an empty value.
/** @testOnly */
export function evaluate(src: string, values: ReadonlyMap<string, string>, ctx: TemplateContext): string {
  const e = parseExpression(src);
  if (!e) return "";
  const run = (x: Expr): string => {
    if (x.kind === "str") return x.value;
    if (x.kind === "ref") return values.get(x.name) ?? "";
    const f = FUNCTIONS[x.name];
    if (!f) return "";
    try {
      return f(x.args.map(run), ctx);
    } catch {
      return "";
    }
  };
  return run(e);
}

export interface ExpandInput {
  body: string;
  variables?: readonly TemplateVariable[];
  // Values known beforehand (EXPR of postfix templates, NAME of file templates).
  predefined?: Record<string, string>;
  selection?: string;
  // The indentation of the line the template goes on, and the indent unit for leading tabs.
  indent?: string;
  indentUnit?: string;
  ctx?: TemplateContext;
}

export interface Expansion {
  text: string;
  // Editable fields in Tab order, each with every range it occupies (linked uses).
  fields: { name: string; ranges: { from: number; to: number }[] }[];
  // Where the caret ends.
  end: number;
}

function reindent(selection: string, indent: string): string {
  const lines = selection.split("\n");
  const common = lines
    .filter((l) => l.trim())
    .reduce<string | null>((acc, l) => {
      const lead = /^[ \t]*/.exec(l)![0];
      if (acc === null) return lead;
      let n = 0;
      while (n < acc.length && n < lead.length && acc[n] === lead[n]) n++;
      return acc.slice(0, n);
    }, null);
  const cut = common?.length ?? 0;
  return lines.map((l, i) => (i ? indent : "") + l.slice(Math.min(cut, /^[ \t]*/.exec(l)![0].length))).join("\n");
}

// The template's text, its fields and its final caret (offsets within the text).
export function expandTemplate(input: ExpandInput): Expansion {
  const parts = parseBody(input.body);
  const ctx = input.ctx ?? {};
  const predefined = input.predefined ?? {};
  const defs = input.variables ?? [];
  const order: string[] = [];
  for (const v of defs) if (!order.includes(v.name)) order.push(v.name);
  for (const p of parts) if (p.kind === "var" && !order.includes(p.name)) order.push(p.name);
  const values = new Map<string, string>(Object.entries(predefined));
  const editable = new Set<string>();
  for (const name of order) {
    if (name in predefined) continue;
    const def = defs.find((v) => v.name === name);
    let value = def?.expression ? evaluate(def.expression, values, ctx) : "";
    if (!value && def?.defaultValue) {
      const d = def.defaultValue;
      value = parseExpression(d) ? evaluate(d, values, ctx) : d.replace(/^"(.*)"$/, "$1");
    }
    if (ctx.freshName && def && bindsName(def, value)) value = ctx.freshName(value);
    values.set(name, value);
    const skip = def?.skipIfDefined && value !== "";
    if (!skip && !/[{}\n]/.test(value)) editable.add(name);
  }
  const indent = input.indent ?? "";
  const unit = input.indentUnit ?? "\t";
  let out = "";
  let end = -1;
  const fields = new Map<string, { from: number; to: number }[]>();
  let lineStart = true;
  const addText = (s: string) => {
    for (const ch of s) {
      if (ch === "\n") {
        out += "\n" + indent;
        lineStart = true;
        continue;
      }
      if (lineStart && ch === "\t") {
        out += unit;
        continue;
      }
      lineStart = false;
      out += ch;
    }
  };
  for (const p of parts) {
    if (p.kind === "text") addText(p.text);
    else if (p.kind === "end") end = out.length;
    else if (p.kind === "selection") {
      const lineIndent = /[^\n]*$/.exec(out)![0].match(/^[ \t]*/)![0];
      out += reindent(input.selection ?? "", lineIndent);
      lineStart = false;
    } else {
      const value = values.get(p.name) ?? "";
      const from = out.length;
      addText(value);
      if (editable.has(p.name)) {
        const list = fields.get(p.name) ?? [];
        list.push({ from, to: out.length });
        fields.set(p.name, list);
      }
    }
  }
  return {
    text: out,
    fields: order.filter((n) => fields.has(n)).map((name) => ({ name, ranges: fields.get(name)! })),
    end: end < 0 ? out.length : end,
  };
}
