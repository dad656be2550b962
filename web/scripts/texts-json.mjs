// The built-in texts (src/i18n/en) reach the page as JSON that each file's function parses, not as
// object literals. WebKit keeps the compiled code of a function it has run (instructions, constants,
// a shape for each property added) until it decides the code is idle: for a literal of a few hundred
// texts that is more than the texts themselves, and the files are run whole at every start. JSON
// compiles to one call.
const HEAD = "export default (): Record<string, string> =>";
const TEXTS_FILE = /\/src\/i18n\/en\/[^/]+\.ts$/;

// A texts file's module, its map given by JSON.parse; throws for a file not in the texts files' form,
// so the build stops rather than ship a catalog the source does not say.
export function textsModule(code, id) {
  if (!code.includes(HEAD)) throw new Error(`${id}: a texts file gives its map as "${HEAD} ({ … })"`);
  // The file is the repository's own source, a function returning one literal of strings.
  const texts = new Function(code.replace(HEAD, "return () =>"))()();
  for (const [key, text] of Object.entries(texts)) {
    if (typeof text !== "string") throw new Error(`${id}: the text of ${key} is not a string`);
  }
  return `export default () => JSON.parse(${JSON.stringify(JSON.stringify(texts))});\n`;
}

export function textsAsJson() {
  return {
    name: "texts-as-json",
    // Before the TypeScript is stripped: the form read is the source's.
    enforce: "pre",
    transform(code, id) {
      return TEXTS_FILE.test(id) ? { code: textsModule(code, id), map: null } : null;
    },
  };
}
