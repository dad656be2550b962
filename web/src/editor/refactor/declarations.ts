// The declaration Introduce Variable and Introduce Constant write per language, the name they
// suggest, and the types they can tell without a language server (from literals only).

export type Introduced = "variable" | "constant";

type Declaration = { text: string } | { refused: "needsType" | "needsVar" | "unsupported" };

const JS = ["javascript", "typescript", "javascriptreact", "typescriptreact"];

// The languages whose lone expression statement the declaration replaces as a whole.
const STATEMENT_LANGUAGES = new Set([
  "java",
  "csharp",
  "python",
  "go",
  "c",
  "cpp",
  "php",
  "dart",
  "lua",
  "zig",
  "rust",
  ...JS,
]);
export const replacesStatement = (language: string) => STATEMENT_LANGUAGES.has(language);

// Java's type of a literal, or null.
function javaLiteralType(expr: string): string | null {
  const e = expr.trim();
  if (/^"(?:[^"\\]|\\.)*"$/s.test(e) || /^"""[\s\S]*"""$/.test(e)) return "String";
  if (/^'(?:[^'\\]|\\.)+'$/.test(e)) return "char";
  if (e === "true" || e === "false") return "boolean";
  if (/^[-+]?(0[xX][\da-fA-F_]+|0[bB][01_]+|\d[\d_]*)[lL]$/.test(e)) return "long";
  if (/^[-+]?(0[xX][\da-fA-F_]+|0[bB][01_]+|\d[\d_]*)$/.test(e)) return "int";
  if (/^[-+]?(\d[\d_]*\.?[\d_]*|\.\d[\d_]*)([eE][-+]?\d+)?[fF]$/.test(e)) return "float";
  if (/^[-+]?(\d[\d_]*\.?[\d_]*|\.\d[\d_]*)([eE][-+]?\d+)?[dD]?$/.test(e) && /[.eEdD]/.test(e)) return "double";
  return null;
}

// C's type of a literal, or null.
function cLiteralType(expr: string): string | null {
  const e = expr.trim();
  if (/^"(?:[^"\\]|\\.)*"$/s.test(e)) return "const char *";
  if (/^'(?:[^'\\]|\\.)+'$/.test(e)) return "char";
  const integer = /^[-+]?(0[xX][\da-fA-F]+|\d+)([uU]?)(l{0,2}|L{0,2})([uU]?)$/.exec(e);
  if (!integer) return null;
  const longs = integer[3].length;
  return longs === 2 ? "long long" : longs === 1 ? "long" : "int";
}

// The Java release a build file compiles for (Maven's or Gradle's ways of saying it), or null.
export function javaLevelOf(build: string): number | null {
  const patterns = [
    /<maven\.compiler\.release>\s*([\d.]+)\s*</,
    /<release>\s*([\d.]+)\s*</,
    /<maven\.compiler\.source>\s*([\d.]+)\s*</,
    /<source>\s*([\d.]+)\s*</,
    /<java\.version>\s*([\d.]+)\s*</,
    /JavaLanguageVersion\.of\(\s*(\d+)\s*\)/,
    /options\.release(?:\.set\(|\s*=)\s*(\d+)/,
    /sourceCompatibility\s*=\s*(?:JavaVersion\.VERSION_)?['"]?([\d._]+)/,
  ];
  for (const p of patterns) {
    const m = p.exec(build);
    if (!m) continue;
    const parts = m[1].split(/[._]/).filter(Boolean).map(Number);
    const level = parts[0] === 1 && parts.length > 1 ? parts[1] : parts[0];
    if (Number.isInteger(level) && level > 0) return level;
  }
  return null;
}

// The declaration of `name` holding `expr`; `semicolons` says whether a JavaScript-family file
// ends its statements with them, `javaLevel` the Java release (null when unknown).
export function declarationFor(
  language: string,
  what: Introduced,
  name: string,
  expr: string,
  semicolons = true,
  javaLevel: number | null = null,
): Declaration {
  const v = what === "variable";
  const is = (s: string) => ({ text: s });
  switch (language) {
    case "java": {
      // `var` came with Java 10; below it the type must be told, and only literals tell it.
      if (v && (javaLevel === null || javaLevel >= 10)) return is(`var ${name} = ${expr};`);
      if (v) {
        const type = javaLiteralType(expr);
        return type ? is(`${type} ${name} = ${expr};`) : { refused: "needsVar" };
      }
      const type = javaLiteralType(expr);
      return type ? is(`private static final ${type} ${name} = ${expr};`) : { refused: "needsType" };
    }
    case "csharp":
      return v ? is(`var ${name} = ${expr};`) : { refused: "needsType" };
    case "kotlin":
      return is(`${v ? "val" : "private const val"} ${name} = ${expr}`);
    case "scala":
      return is(`val ${name} = ${expr}`);
    case "swift":
      return is(`let ${name} = ${expr}`);
    case "rust":
      return v ? is(`let ${name} = ${expr};`) : { refused: "needsType" };
    case "go":
      return is(v ? `${name} := ${expr}` : `const ${name} = ${expr}`);
    case "python":
    case "ruby":
      return is(`${name} = ${expr}`);
    case "elixir":
      return v ? is(`${name} = ${expr}`) : { refused: "unsupported" };
    case "lua":
      return v ? is(`local ${name} = ${expr}`) : { refused: "unsupported" };
    case "php":
      return is(v ? `$${name} = ${expr};` : `const ${name} = ${expr};`);
    case "cpp":
      return is(`${v ? "auto" : "constexpr auto"} ${name} = ${expr};`);
    case "c": {
      const type = cLiteralType(expr);
      const spaced = (t: string) => (t.endsWith("*") ? t : `${t} `);
      if (v) return is(`${type ? spaced(type) : "__auto_type "}${name} = ${expr};`);
      const constType = type ? (type.startsWith("const") ? type : `const ${type}`) : "const __auto_type";
      return is(`${spaced(constType)}${name} = ${expr};`);
    }
    case "dart":
      return is(`${v ? "final" : "const"} ${name} = ${expr};`);
    case "zig":
      return is(`const ${name} = ${expr};`);
    case "groovy":
      return is(`${v ? "def" : "final"} ${name} = ${expr}`);
    default:
      if (JS.includes(language)) return is(`const ${name} = ${expr}${semicolons ? ";" : ""}`);
      return { refused: "unsupported" };
  }
}

const KEYWORDS = new Set(
  (
    "abstract and as assert async auto await bool boolean break byte case catch char class const constexpr " +
    "continue def default del delete do double elif else enum export extends extern false final finally " +
    "float fn for from func function go goto if impl implements import in instanceof int interface is " +
    "let long loop match mod module mut namespace new nil none not null object or package pass private " +
    "protected pub public raise return self short signed sizeof static struct super switch template this " +
    "throw throws trait true try type typedef typeof union unsigned use using val var void volatile when " +
    "where while with yield"
  ).split(" "),
);

const words = (s: string) =>
  s
    .replace(/([a-z\d])([A-Z])/g, "$1 $2")
    .split(/[^A-Za-z\d]+/)
    .filter(Boolean)
    .map((w) => w.toLowerCase());

// A name from the expression: the called name of a call, else the member it reads; "value" when it
// has neither (a variable's own name would only shadow it).
export function suggestName(expr: string, what: Introduced, language: string): string {
  const call = /([A-Za-z_$][\w$]*)\s*(?:<[^<>()]*>)?\s*\($/.exec(expr.slice(0, expr.indexOf("(") + 1) || "");
  const member = /(?:\.|->|::)\s*([A-Za-z_$][\w$]*)\s*$/.exec(expr);
  const named = (n: string | undefined) => (n && !KEYWORDS.has(n) ? n : "");
  let base = named(call?.[1]) || named(member?.[1]);
  base = base.replace(/^(get|is)(?=[A-Z_])/, "").replace(/^\$/, "") || base;
  const parts = words(base);
  if (parts.length === 0) return what === "constant" ? "VALUE" : "value";
  if (what === "constant") return parts.join("_").toUpperCase();
  const snake = ["python", "ruby", "rust", "elixir", "c", "cpp", "lua", "zig"].includes(language);
  const name = snake
    ? parts.join("_")
    : parts[0] +
      parts
        .slice(1)
        .map((p) => p[0].toUpperCase() + p.slice(1))
        .join("");
  const valid = /^[A-Za-z_][\w]*$/.test(name) && !KEYWORDS.has(name);
  return valid ? name : "value";
}

// An expression as the chooser shows it: whitespace collapsed, at most 59 characters and "…".
export function shownExpression(expr: string): string {
  const flat = expr.replace(/\s+/g, " ").trim();
  return flat.length > 59 ? `${flat.slice(0, 59)}…` : flat;
}
