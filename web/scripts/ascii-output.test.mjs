// The build's scripts are pure ASCII: WebKit keeps such a script as the bytes it was served, and
// decodes any other into a second copy of two bytes a character (7 MiB more in the desktop's web
// process with five threads open). A small module built with the page's output options: what it
// writes holds no other byte, and its texts, patterns and templates read as written.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, expect, it } from "vitest";
import config from "../vite.config";

const SOURCE = `
export const texts = ["Abrir proyecto…", "→ ≤ × “cita”", "ünïcode ß", "🙂 emoji"];
export const pattern = /[–—…]+/u;
export const template = (name) => \`«\${name}» está listo\`;
export const keys = { "Ctrl+→": 1, "⌘K": 2 };
`;

let dir = "";
beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), "tarnwick-ascii-"));
  await writeFile(join(dir, "entry.js"), SOURCE);
});
afterAll(() => rm(dir, { recursive: true, force: true }));

it("writes only ASCII and keeps what the source says", async () => {
  const output = config.build?.rolldownOptions?.output;
  const result = await build({
    configFile: false,
    root: dir,
    logLevel: "silent",
    build: {
      write: false,
      target: config.build?.target,
      rolldownOptions: {
        input: join(dir, "entry.js"),
        preserveEntrySignatures: "strict",
        output: { ...(Array.isArray(output) ? output[0] : output), format: "es" },
      },
    },
  });
  const chunks = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output).filter((o) => o.type === "chunk");
  expect(chunks).toHaveLength(1);
  const code = chunks[0].code;
  expect(code.match(/[^\x00-\x7f]/gu) ?? []).toEqual([]);
  const built = await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`);
  expect(built.texts).toEqual(["Abrir proyecto…", "→ ≤ × “cita”", "ünïcode ß", "🙂 emoji"]);
  expect(built.pattern.test("a—…b")).toBe(true);
  expect(built.pattern.test("a-b")).toBe(false);
  expect(built.template("Ana")).toBe("«Ana» está listo");
  expect(built.keys).toEqual({ "Ctrl+→": 1, "⌘K": 2 });
});
