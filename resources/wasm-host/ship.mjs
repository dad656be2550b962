// Copies the host program, the WIT packages of the plugin worlds and the packages it runs
// (package-lock.json's entries that are not development-only) into the folder named on the command
// line.
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const out = process.argv[2];
if (!out) {
  console.error("usage: ship.mjs <folder>");
  process.exit(2);
}
mkdirSync(out, { recursive: true });
for (const name of readdirSync(here))
  if (name.endsWith(".mjs") && name !== "ship.mjs") cpSync(path.join(here, name), path.join(out, name));
cpSync(path.join(here, "package.json"), path.join(out, "package.json"));
// The WIT packages plugins are built against: the host reads its worlds from them.
cpSync(path.join(here, "../wit"), path.join(out, "wit"), { recursive: true });

const lock = JSON.parse(readFileSync(path.join(here, "package-lock.json"), "utf8"));
for (const [where, entry] of Object.entries(lock.packages ?? {})) {
  if (!where || entry.dev || entry.link) continue;
  const from = path.join(here, where);
  if (!existsSync(from)) {
    // An optional package for another platform is not installed here.
    if (entry.optional) continue;
    console.error(`${where} is not installed: run scripts/deps`);
    process.exit(1);
  }
  cpSync(from, path.join(out, where), {
    recursive: true,
    filter: (source) => !source.slice(from.length).includes(`${path.sep}node_modules${path.sep}`),
  });
}
