import { describe, expect, it } from "vitest";
import { envRecord, envSummary, parseEnvSummary } from "./env";
import { joinWords, onWindows, programBaseName, splitWords } from "./words";

describe("splitWords", () => {
  it.each([
    ["a b\t c", ["a", "b", "c"]],
    [`'a b' "c d"`, ["a b", "c d"]],
    [`'it'\\''s'`, ["it's"]],
    [`a\\ b`, ["a b"]],
    [`"a\\"b" "c\\d" "\\$x"`, ['a"b', "c\\d", "$x"]],
    [`'a\\b'`, ["a\\b"]],
    [`x '' ""`, ["x", "", ""]],
    [`pre"mid dle"post`, ["premid dlepost"]],
    ["", []],
  ])("%s", (line, words) => expect(splitWords(line)).toEqual(words));

  it("keeps backslashes of paths in the Windows-aware mode, but not before a quote", () => {
    expect(splitWords(`C:\\tools\\node.exe \\"x\\"`, true)).toEqual(["C:\\tools\\node.exe", '"x"']);
    expect(splitWords(`C:\\tools\\node.exe`, false)).toEqual(["C:toolsnode.exe"]);
  });
});

describe("joinWords", () => {
  it.each([
    [["a", "b"], "a b"],
    [["a b"], "'a b'"],
    [["it's"], `'it'\\''s'`],
    [[""], "''"],
    [["$HOME", "a\\b", "`x`", 'q"'], `'$HOME' 'a\\b' '\`x\`' 'q"'`],
  ])("%j", (words, line) => {
    expect(joinWords(words)).toBe(line);
    expect(splitWords(line)).toEqual(words);
  });
});

describe("programBaseName", () => {
  it.each([
    ["C:\\Users\\me\\AppData\\pnpm.CMD", "pnpm"],
    ["/usr/bin/npm", "npm"],
    ["./gradlew", "gradlew"],
    ["gradlew.bat", "gradlew"],
    ["tool.sh", "tool.sh"],
  ])("%s -> %s", (path, base) => expect(programBaseName(path)).toBe(base));

  it("reads the platform from the user agent", () => {
    expect(onWindows("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toBe(true);
    expect(onWindows("Mozilla/5.0 (X11; Linux x86_64)")).toBe(false);
  });
});

describe("the environment summary", () => {
  it("escapes and reads back semicolons and backslashes", () => {
    const env = { A: "1;2", B: "c:\\x", C: "" };
    const line = envSummary(env);
    expect(line).toBe("A=1\\;2;B=c:\\\\x;C=");
    expect(envRecord(parseEnvSummary(line))).toEqual(env);
  });

  it.each([
    [
      "A=1\\;2; B=3",
      [
        ["A", "1;2"],
        ["B", "3"],
      ],
    ],
    [
      "A=1;=bad; C =x",
      [
        ["A", "1"],
        ["C", "x"],
      ],
    ],
    ["noequals;D==e", [["D", "=e"]]],
    [
      "# comment\nexport A='one two'\n\n  B=\"x\"  \nC=plain;kept\nD='unmatched",
      [
        ["A", "one two"],
        ["B", "x"],
        ["C", "plain;kept"],
        ["D", "'unmatched"],
      ],
    ],
  ])("%j", (text, entries) => expect(parseEnvSummary(text).map((e) => [e.name, e.value])).toEqual(entries));
});
