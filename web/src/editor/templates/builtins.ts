// The built-in live, postfix and surround templates.
import type { TemplateVariable } from "./language";

export interface LiveTemplate {
  id: string;
  abbrev: string;
  body: string;
  group: string;
  contexts: string[];
  description: string;
  variables: TemplateVariable[];
  scope: "code" | "any";
  kind?: string;
}

export interface PostfixTemplate {
  id: string;
  key: string;
  body: string;
  langs: string[];
  statement: boolean;
  wrapCompound: boolean;
  variables: TemplateVariable[];
}

const v = (name: string, expression = "", defaultValue = "", skipIfDefined = false): TemplateVariable => ({
  name,
  expression,
  defaultValue,
  skipIfDefined,
});

const TS_CONTEXTS = ["typescript", "typescriptreact", "javascript", "javascriptreact", "vue", "svelte"];

const GROUP_CONTEXTS: Record<string, string[]> = {
  rust: ["rust"],
  ts: TS_CONTEXTS,
  py: ["python"],
  go: ["go"],
  java: ["java"],
  kt: ["kotlin"],
  any: ["any"],
  "surround.html": ["html", "xml", "vue", "svelte", "javascriptreact", "typescriptreact"],
  "surround.java": ["java"],
};

// The catalog names of the surround templates' descriptions, where they differ from the id.
export const DESCRIPTION_KEYS: Record<string, string> = {
  "surround.html.T": "surround.html.tag",
  "surround.java.C": "surround.java.callable",
  "surround.java.RL": "surround.java.readLock",
  "surround.java.WL": "surround.java.writeLock",
  "surround.java.I": "surround.java.iterate",
};

type Row = [abbrev: string, body: string, variables?: TemplateVariable[], scope?: "any"];

const LIVE: Record<string, Row[]> = {
  rust: [
    ["fn", "fn $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["pfn", "pub fn $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["afn", "async fn $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["fnr", "fn $NAME$($PARAMS$) -> $RET$ {\n\t$END$\n}"],
    ["main", "fn main() {\n\t$END$\n}"],
    ["test", "#[test]\nfn $NAME$() {\n\t$END$\n}"],
    ["tmod", "#[cfg(test)]\nmod tests {\n\tuse super::*;\n\n\t$END$\n}"],
    ["impl", "impl $TYPE$ {\n\t$END$\n}"],
    ["implt", "impl $TRAIT$ for $TYPE$ {\n\t$END$\n}"],
    ["st", "struct $NAME$ {\n\t$END$\n}"],
    ["en", "enum $NAME$ {\n\t$END$\n}"],
    ["tr", "trait $NAME$ {\n\t$END$\n}"],
    ["match", "match $EXPR$ {\n\t$PAT$ => $END$,\n}"],
    ["ifl", "if let $PAT$ = $EXPR$ {\n\t$END$\n}"],
    ["whilel", "while let $PAT$ = $EXPR$ {\n\t$END$\n}"],
    ["for", "for $ITEM$ in $ITER$ {\n\t$END$\n}", [v("ITEM", "", '"item"')]],
    ["loop", "loop {\n\t$END$\n}"],
    ["let", "let $NAME$ = $END$;"],
    ["letm", "let mut $NAME$ = $END$;"],
    ["derive", "#[derive($TRAITS$)]", [v("TRAITS", "", '"Debug, Clone"')]],
    ["p", 'println!("$END$");'],
    ["pd", 'println!("{:?}", $EXPR$);$END$'],
    ["ep", 'eprintln!("$END$");'],
    ["mod", "mod $NAME$ {\n\t$END$\n}"],
  ],
  ts: [
    ["log", "console.log($END$);"],
    ["logv", 'console.log("$EXPR$:", $EXPR$);'],
    ["fori", "for (let $I$ = 0; $I$ < $ARRAY$.length; $I$++) {\n\t$END$\n}", [v("I", "", '"i"'), v("ARRAY")]],
    ["iter", "for (const $ITEM$ of $ITERABLE$) {\n\t$END$\n}", [v("ITEM", "", '"item"'), v("ITERABLE")]],
    ["itin", "for (const $KEY$ in $OBJECT$) {\n\t$END$\n}", [v("KEY", "", '"key"'), v("OBJECT")]],
    ["arrow", "($PARAMS$) => $END$"],
    ["fun", "function $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["afun", "async function $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["imp", 'import { $NAMES$ } from "$MODULE$";$END$', [v("MODULE"), v("NAMES")]],
    ["impd", 'import $NAME$ from "$MODULE$";$END$', [v("MODULE"), v("NAME")]],
    ["describe", 'describe("$NAME$", () => {\n\t$END$\n});'],
    ["it", 'it("$NAME$", () => {\n\t$END$\n});'],
    ["ita", 'it("$NAME$", async () => {\n\t$END$\n});'],
    ["test", 'test("$NAME$", () => {\n\t$END$\n});'],
    ["cls", "class $NAME$ {\n\tconstructor($PARAMS$) {\n\t\t$END$\n\t}\n}"],
    ["try", "try {\n\t$END$\n} catch ($ERR$) {\n}", [v("ERR", "", '"e"')]],
    ["if", "if ($COND$) {\n\t$END$\n}"],
    ["ife", "if ($COND$) {\n\t$END$\n} else {\n}"],
    ["const", "const $NAME$ = $END$;"],
    [
      "useState",
      "const [$NAME$, set$SETTER$] = useState($INITIAL$);$END$",
      [v("NAME"), v("SETTER", "capitalize(NAME)", "", true), v("INITIAL")],
    ],
    ["useEffect", "useEffect(() => {\n\t$END$\n}, [$DEPS$]);"],
  ],
  py: [
    ["main", 'def main():\n\t$END$\n\n\nif __name__ == "__main__":\n\tmain()'],
    ["ifmain", 'if __name__ == "__main__":\n\t$END$'],
    ["def", "def $NAME$($PARAMS$):\n\t$END$"],
    ["adef", "async def $NAME$($PARAMS$):\n\t$END$"],
    ["defs", "def $NAME$(self$PARAMS$):\n\t$END$"],
    ["class", "class $NAME$:\n\tdef __init__(self$PARAMS$):\n\t\t$END$"],
    ["with", "with $EXPR$ as $NAME$:\n\t$END$"],
    ["try", "try:\n\t$END$\nexcept $EXC$ as e:\n\traise", [v("EXC", "", '"Exception"')]],
    ["for", "for $ITEM$ in $ITER$:\n\t$END$", [v("ITEM", "", '"item"')]],
    ["fori", "for $I$ in range($N$):\n\t$END$", [v("I", "", '"i"')]],
    ["prop", "@property\ndef $NAME$(self):\n\treturn self._$NAME$$END$"],
    ["p", "print($END$)"],
    ["test", "def test_$NAME$():\n\t$END$"],
  ],
  go: [
    ["iferr", "if err != nil {\n\treturn $END$err\n}"],
    ["fori", "for $I$ := 0; $I$ < $N$; $I$++ {\n\t$END$\n}", [v("I", "", '"i"')]],
    ["forr", "for $KEY$, $VALUE$ := range $EXPR$ {\n\t$END$\n}", [v("KEY", "", '"_"'), v("VALUE", "", '"v"')]],
    ["func", "func $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["meth", "func ($RECV$) $NAME$($PARAMS$) {\n\t$END$\n}"],
    ["main", "func main() {\n\t$END$\n}"],
    ["test", "func Test$NAME$(t *testing.T) {\n\t$END$\n}"],
    ["bench", "func Benchmark$NAME$(b *testing.B) {\n\tfor i := 0; i < b.N; i++ {\n\t\t$END$\n\t}\n}"],
    ["st", "type $NAME$ struct {\n\t$END$\n}"],
    ["inf", "type $NAME$ interface {\n\t$END$\n}"],
    ["p", "fmt.Println($END$)"],
    ["pf", 'fmt.Printf("$FORMAT$\\n", $END$)'],
    ["go", "go func() {\n\t$END$\n}()"],
  ],
  java: [
    ["psvm", "public static void main(String[] args) {\n\t$END$\n}"],
    ["main", "public static void main(String[] args) {\n\t$END$\n}"],
    ["sout", "System.out.println($END$);"],
    ["souf", 'System.out.printf("$FORMAT$", $END$);'],
    ["serr", "System.err.println($END$);"],
    ["soutm", 'System.out.println("$CLASS$.$METHOD$");$END$', [v("CLASS", "className()"), v("METHOD", "methodName()")]],
    ["fori", "for (int $I$ = 0; $I$ < $N$; $I$++) {\n\t$END$\n}", [v("I", "", '"i"')]],
    ["iter", "for ($TYPE$ $ITEM$ : $ITERABLE$) {\n\t$END$\n}", [v("TYPE", "", '"var"'), v("ITEM", "", '"item"')]],
    ["psf", "public static final "],
    ["psfs", "public static final String "],
    ["prsf", "private static final "],
    ["ifn", "if ($VAR$ == null) {\n\t$END$\n}"],
    ["inn", "if ($VAR$ != null) {\n\t$END$\n}"],
    ["thr", "throw new "],
    ["try", "try {\n\t$END$\n} catch ($EXC$ e) {\n}", [v("EXC", "", '"Exception"')]],
  ],
  kt: [
    ["main", "fun main() {\n\t$END$\n}"],
    ["maina", "fun main(args: Array<String>) {\n\t$END$\n}"],
    ["fun", "fun $NAME$() {\n\t$END$\n}"],
    ["fun1", "fun $NAME$($PARAM$: $TYPE$) {\n\t$END$\n}"],
    ["val", "val $NAME$ = $END$"],
    ["var", "var $NAME$ = $END$"],
    ["sout", "println($END$)"],
    ["serr", "System.err.println($END$)"],
    ["fori", "for ($I$ in 0 until $N$) {\n\t$END$\n}", [v("I", "", '"i"')]],
    ["iter", "for ($ITEM$ in $ITERABLE$) {\n\t$END$\n}", [v("ITEM", "", '"item"')]],
    ["ifn", "if ($VAR$ == null) {\n\t$END$\n}"],
    ["inn", "if ($VAR$ != null) {\n\t$END$\n}"],
    ["cls", "class $NAME$ {\n\t$END$\n}"],
    ["dcls", "data class $NAME$($END$)"],
    ["obj", "object $NAME$ {\n\t$END$\n}"],
    ["comp", "companion object {\n\t$END$\n}"],
    ["test", "@Test\nfun $NAME$() {\n\t$END$\n}"],
  ],
  any: [
    ["todo", "$COMMENT$ TODO: $END$", [v("COMMENT", "commentStart()")], "any"],
    ["fixme", "$COMMENT$ FIXME: $END$", [v("COMMENT", "commentStart()")], "any"],
    ["hack", "$COMMENT$ HACK: $END$", [v("COMMENT", "commentStart()")], "any"],
    ["date", "$DATE$$END$", [v("DATE", "date()")], "any"],
  ],
  "surround.html": [["T", "<$TAG$>$SELECTION$</$TAG$>$END$", [v("TAG", "", '"div"')], "any"]],
  "surround.java": [
    ["C", "java.util.concurrent.Callable<$RET$> callable = () -> {\n\t$SELECTION$\n\treturn $END$null;\n};"],
    ["RL", "$LOCK$.readLock().lock();\ntry {\n\t$SELECTION$\n} finally {\n\t$LOCK$.readLock().unlock();\n}$END$"],
    ["WL", "$LOCK$.writeLock().lock();\ntry {\n\t$SELECTION$\n} finally {\n\t$LOCK$.writeLock().unlock();\n}$END$"],
    [
      "I",
      "for ($ELEMENT_TYPE$ $VAR$ : $SELECTION$) {\n\t$END$\n}",
      [v("ELEMENT_TYPE", "", '"var"'), v("VAR", "suggestVariableName()", '"item"')],
    ],
  ],
};

export const BUILTIN_LIVE: LiveTemplate[] = Object.entries(LIVE).flatMap(([group, rows]) =>
  rows.map(([abbrev, body, variables = [], scope]) => ({
    id: `${group}.${abbrev}`,
    abbrev,
    body,
    group,
    contexts: GROUP_CONTEXTS[group],
    description: "",
    variables,
    scope: scope ?? "code",
  })),
);

type PRow = [key: string, body: string, flags?: "s" | "w" | "sw", variables?: TemplateVariable[]];

const NAME_VAR = v("NAME", "suggestVariableName()", '"value"');

const POSTFIX: Record<string, PRow[]> = {
  ts: [
    ["if", "if ($EXPR$) {\n\t$END$\n}", "s"],
    ["else", "if (!$EXPR$) {\n\t$END$\n}", "sw"],
    ["not", "!$EXPR$$END$", "w"],
    ["const", "const $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["var", "const $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["let", "let $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["return", "return $EXPR$;$END$", "s"],
    ["log", "console.log($EXPR$);$END$", "s"],
    ["await", "await $EXPR$$END$", "w"],
    ["par", "($EXPR$)$END$"],
    ["for", "for (const $ITEM$ of $EXPR$) {\n\t$END$\n}", "s", [v("ITEM", "", '"item"')]],
    ["forin", "for (const $KEY$ in $EXPR$) {\n\t$END$\n}", "s", [v("KEY", "", '"key"')]],
    ["fori", "for (let $I$ = 0; $I$ < $EXPR$; $I$++) {\n\t$END$\n}", "s", [v("I", "", '"i"')]],
    ["nn", "if ($EXPR$ != null) {\n\t$END$\n}", "s"],
    ["notnull", "if ($EXPR$ != null) {\n\t$END$\n}", "s"],
    ["null", "if ($EXPR$ == null) {\n\t$END$\n}", "s"],
    ["try", "try {\n\t$EXPR$;$END$\n} catch (e) {\n}", "s"],
    ["cast", "(($TYPE$) $EXPR$)$END$", "w"],
    ["typeof", "typeof $EXPR$$END$", "w"],
    ["throw", "throw $EXPR$;$END$", "s"],
  ],
  rust: [
    ["if", "if $EXPR$ {\n\t$END$\n}", "s"],
    ["else", "if !$EXPR$ {\n\t$END$\n}", "sw"],
    ["not", "!$EXPR$$END$", "w"],
    ["let", "let $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["letm", "let mut $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["match", "match $EXPR$ {\n\t$END$\n}", "s"],
    ["while", "while $EXPR$ {\n\t$END$\n}", "s"],
    ["for", "for $ITEM$ in $EXPR$ {\n\t$END$\n}", "s", [v("ITEM", "", '"item"')]],
    ["return", "return $EXPR$;$END$", "s"],
    ["println", 'println!("{:?}", $EXPR$);$END$', "s"],
    ["dbg", "dbg!($EXPR$)$END$"],
    ["ok", "Ok($EXPR$)$END$"],
    ["err", "Err($EXPR$)$END$"],
    ["some", "Some($EXPR$)$END$"],
    ["box", "Box::new($EXPR$)$END$"],
    ["ref", "&$EXPR$$END$", "w"],
    ["refm", "&mut $EXPR$$END$", "w"],
    ["par", "($EXPR$)$END$"],
    ["iflet", "if let $PAT$ = $EXPR$ {\n\t$END$\n}", "s", [v("PAT", "", '"Some(value)"')]],
  ],
  py: [
    ["if", "if $EXPR$:\n\t$END$", "s"],
    ["ifn", "if $EXPR$ is None:\n\t$END$", "s"],
    ["ifnn", "if $EXPR$ is not None:\n\t$END$", "s"],
    ["nn", "if $EXPR$ is not None:\n\t$END$", "s"],
    ["null", "if $EXPR$ is None:\n\t$END$", "s"],
    ["not", "not $EXPR$$END$", "w"],
    ["var", "$NAME$ = $EXPR$$END$", "s", [NAME_VAR]],
    ["return", "return $EXPR$$END$", "s"],
    ["print", "print($EXPR$)$END$", "s"],
    ["for", "for $ITEM$ in $EXPR$:\n\t$END$", "s", [v("ITEM", "", '"item"')]],
    ["fori", "for $I$ in range($EXPR$):\n\t$END$", "s", [v("I", "", '"i"')]],
    ["while", "while $EXPR$:\n\t$END$", "s"],
    ["len", "len($EXPR$)$END$"],
    ["par", "($EXPR$)$END$"],
    ["await", "await $EXPR$$END$", "w"],
    ["try", "try:\n\t$EXPR$$END$\nexcept Exception:\n\traise", "s"],
  ],
  go: [
    ["if", "if $EXPR$ {\n\t$END$\n}", "s"],
    ["else", "if !$EXPR$ {\n\t$END$\n}", "sw"],
    ["not", "!$EXPR$$END$", "w"],
    ["var", "$NAME$ := $EXPR$$END$", "s", [NAME_VAR]],
    ["return", "return $EXPR$$END$", "s"],
    ["print", "fmt.Println($EXPR$)$END$", "s"],
    ["for", "for _, $ITEM$ := range $EXPR$ {\n\t$END$\n}", "s", [v("ITEM", "", '"item"')]],
    ["fori", "for $I$ := 0; $I$ < $EXPR$; $I$++ {\n\t$END$\n}", "s", [v("I", "", '"i"')]],
    ["nn", "if $EXPR$ != nil {\n\t$END$\n}", "s"],
    ["null", "if $EXPR$ == nil {\n\t$END$\n}", "s"],
    ["par", "($EXPR$)$END$"],
    ["len", "len($EXPR$)$END$"],
  ],
  java: [
    ["if", "if ($EXPR$) {\n\t$END$\n}", "s"],
    ["else", "if (!$EXPR$) {\n\t$END$\n}", "sw"],
    ["not", "!$EXPR$$END$", "w"],
    ["var", "var $NAME$ = $EXPR$;$END$", "s", [NAME_VAR]],
    ["return", "return $EXPR$;$END$", "s"],
    ["sout", "System.out.println($EXPR$);$END$", "s"],
    ["for", "for (var $ITEM$ : $EXPR$) {\n\t$END$\n}", "s", [v("ITEM", "", '"item"')]],
    ["fori", "for (int $I$ = 0; $I$ < $EXPR$; $I$++) {\n\t$END$\n}", "s", [v("I", "", '"i"')]],
    ["nn", "if ($EXPR$ != null) {\n\t$END$\n}", "s"],
    ["null", "if ($EXPR$ == null) {\n\t$END$\n}", "s"],
    ["while", "while ($EXPR$) {\n\t$END$\n}", "s"],
    ["par", "($EXPR$)$END$"],
    ["cast", "(($TYPE$) $EXPR$)$END$", "w"],
    ["try", "try {\n\t$EXPR$;$END$\n} catch (Exception e) {\n}", "s"],
    ["throw", "throw $EXPR$;$END$", "s"],
  ],
  kt: [
    ["if", "if ($EXPR$) {\n\t$END$\n}", "s"],
    ["else", "if (!$EXPR$) {\n\t$END$\n}", "sw"],
    ["not", "!$EXPR$$END$", "w"],
    ["val", "val $NAME$ = $EXPR$$END$", "s", [NAME_VAR]],
    ["var", "var $NAME$ = $EXPR$$END$", "s", [NAME_VAR]],
    ["return", "return $EXPR$$END$", "s"],
    ["sout", "println($EXPR$)$END$", "s"],
    ["for", "for ($ITEM$ in $EXPR$) {\n\t$END$\n}", "s", [v("ITEM", "", '"item"')]],
    ["fori", "for ($I$ in 0 until $EXPR$) {\n\t$END$\n}", "s", [v("I", "", '"i"')]],
    ["nn", "if ($EXPR$ != null) {\n\t$END$\n}", "s"],
    ["null", "if ($EXPR$ == null) {\n\t$END$\n}", "s"],
    ["let", "$EXPR$?.let {\n\t$END$\n}"],
    ["while", "while ($EXPR$) {\n\t$END$\n}", "s"],
    ["par", "($EXPR$)$END$"],
    ["cast", "($EXPR$ as $TYPE$)$END$", "w"],
    ["try", "try {\n\t$EXPR$$END$\n} catch (e: Exception) {\n}", "s"],
    ["when", "when ($EXPR$) {\n\t$END$\n}", "s"],
  ],
};

export const BUILTIN_POSTFIX: PostfixTemplate[] = Object.entries(POSTFIX).flatMap(([group, rows]) =>
  rows.map(([key, body, flags = "", variables = []]) => ({
    id: `${group}.${key}`,
    key,
    body,
    langs: group === "ts" ? TS_CONTEXTS : (GROUP_CONTEXTS[group] ?? [group]),
    statement: flags.includes("s"),
    wrapCompound: flags.includes("w"),
    variables,
  })),
);

// The surround templates of the Surround With list: (catalog key, body, languages).
export const SURROUND: [key: string, body: string, langs: string[]][] = [
  ["if", "if ($COND$) {\n\t$SELECTION$\n}$END$", [...TS_CONTEXTS, "java", "kotlin", "c", "cpp", "csharp"]],
  [
    "ifElse",
    "if ($COND$) {\n\t$SELECTION$\n} else {\n\t$END$\n}",
    [...TS_CONTEXTS, "java", "kotlin", "c", "cpp", "csharp"],
  ],
  ["ifLet", "if let $PAT$ = $EXPR$ {\n\t$SELECTION$\n}$END$", ["rust"]],
  ["while", "while ($COND$) {\n\t$SELECTION$\n}$END$", [...TS_CONTEXTS, "java", "kotlin", "c", "cpp"]],
  ["doWhile", "do {\n\t$SELECTION$\n} while ($COND$);$END$", [...TS_CONTEXTS, "java", "c", "cpp"]],
  ["for", "for ($INIT$) {\n\t$SELECTION$\n}$END$", [...TS_CONTEXTS, "java", "c", "cpp"]],
  ["forIn", "for (const $KEY$ in $OBJECT$) {\n\t$SELECTION$\n}$END$", TS_CONTEXTS],
  ["forOf", "for (const $ITEM$ of $ITERABLE$) {\n\t$SELECTION$\n}$END$", TS_CONTEXTS],
  ["loop", "loop {\n\t$SELECTION$\n}$END$", ["rust"]],
  ["tryCatch", "try {\n\t$SELECTION$\n} catch ($ERR$) {\n\t$END$\n}", [...TS_CONTEXTS, "java", "kotlin"]],
  ["tryExcept", "try:\n\t$SELECTION$\nexcept $EXC$:\n\t$END$", ["python"]],
  ["tryFinally", "try {\n\t$SELECTION$\n} finally {\n\t$END$\n}", [...TS_CONTEXTS, "java", "kotlin"]],
  [
    "tryCatchFinally",
    "try {\n\t$SELECTION$\n} catch ($ERR$) {\n} finally {\n\t$END$\n}",
    [...TS_CONTEXTS, "java", "kotlin"],
  ],
  ["tryExceptFinally", "try:\n\t$SELECTION$\nexcept $EXC$:\n\tpass\nfinally:\n\t$END$", ["python"]],
  ["synchronized", "synchronized ($LOCK$) {\n\t$SELECTION$\n}$END$", ["java"]],
  ["runnable", "Runnable r = () -> {\n\t$SELECTION$\n};$END$", ["java"]],
  ["block", "{\n\t$SELECTION$\n}$END$", [...TS_CONTEXTS, "java", "kotlin", "rust", "c", "cpp", "go"]],
  ["functionLiteral", "{ ->\n\t$SELECTION$\n}$END$", ["kotlin"]],
  ["run", "run {\n\t$SELECTION$\n}$END$", ["kotlin"]],
  ["function", "function $NAME$() {\n\t$SELECTION$\n}$END$", TS_CONTEXTS],
  ["def", "def $NAME$():\n\t$SELECTION$$END$", ["python"]],
  ["with", "with $EXPR$:\n\t$SELECTION$$END$", ["python"]],
  ["func", "func $NAME$() {\n\t$SELECTION$\n}$END$", ["go"]],
  ["unsafe", "unsafe {\n\t$SELECTION$\n}$END$", ["rust"]],
  [
    "region",
    "//region $DESC$\n$SELECTION$\n//endregion$END$",
    [...TS_CONTEXTS, "java", "kotlin", "c", "cpp", "csharp", "go", "rust"],
  ],
  ["region", "#region $DESC$\n$SELECTION$\n#endregion$END$", ["python"]],
  ["cast", "(($TYPE$) $SELECTION$)$END$", ["java", "c", "cpp", "csharp"]],
  ["notParens", "!($SELECTION$)$END$", [...TS_CONTEXTS, "java", "kotlin", "c", "cpp", "csharp", "rust", "go"]],
  ["notExpr", "!$SELECTION$$END$", [...TS_CONTEXTS, "java", "kotlin", "c", "cpp", "csharp", "rust", "go"]],
  ["parens", "($SELECTION$)$END$", ["any"]],
];

// The region comments' markers that the "{open}...{close} Comments" row names.
export const REGION_MARKERS: Record<string, { open: string; close: string }> = {
  python: { open: "#region", close: "#endregion" },
};
export const DEFAULT_REGION_MARKERS = { open: "//region", close: "//endregion" };
