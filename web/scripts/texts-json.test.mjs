// The texts files turned into JSON give the map their source gives, every character kept, and a file
// not in their form stops the build.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { textsModule } from "./texts-json.mjs";

const FOLDER = join(import.meta.dirname, "..", "src", "i18n", "en");

// The map a module made by textsModule gives, run as the page runs it.
const mapOf = (module) => {
  const made = module
    .trim()
    .replace(/^export default /, "")
    .replace(/;$/, "");
  return runInNewContext(`(${made})()`, { JSON });
};

describe("texts as JSON", () => {
  it("keeps quotes, backslashes, line ends, template marks and characters outside Latin-1", () => {
    const source = [
      "// A file of texts.",
      "export default (): Record<string, string> => ({",
      '  "a.quote": "Say \\"yes\\" or \'no\'",',
      '  "a.slash": "C:\\\\work\\\\{name}",',
      '  "a.lines": "one\\ntwo\\u2028three",',
      "  \"a.template\": `a ${'`'}tick${'`'} and {count} \\${x}`,",
      '  "a.marks": "“{name}” — ü, ß, 日本",',
      "});",
    ].join("\n");
    expect(mapOf(textsModule(source, "/src/i18n/en/a.ts"))).toEqual({
      "a.quote": "Say \"yes\" or 'no'",
      "a.slash": "C:\\work\\{name}",
      "a.lines": "one\ntwo\u2028three",
      "a.template": "a `tick` and {count} ${x}",
      "a.marks": "“{name}” — ü, ß, 日本",
    });
  });

  it.each([
    ["a file in another form", "export const texts = { a: 'b' };", /gives its map as/],
    [
      "a text that is not a string",
      'export default (): Record<string, string> => ({ "a.n": 1 });',
      /a\.n is not a string/,
    ],
  ])("stops at %s", (_, source, message) => {
    expect(() => textsModule(source, "/src/i18n/en/a.ts")).toThrow(message);
  });

  it("gives every texts file of the page the map of its own function", () => {
    const files = readdirSync(FOLDER).filter((f) => f.endsWith(".ts"));
    expect(files.length).toBeGreaterThan(0);
    for (const file of files) {
      const source = readFileSync(join(FOLDER, file), "utf8");
      const own = new Function(source.replace("export default (): Record<string, string> =>", "return () =>"))()();
      expect(mapOf(textsModule(source, file)), file).toEqual(own);
    }
  });
});
