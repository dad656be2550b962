// CPU profiles read by source module: the self time a key of each module a page's script came from,
// through the scripts' source maps, pages side by side. The page's own maps come from a build of the
// front end with hidden maps (the same chunks and hashes as the program serves):
//   (cd web && npm run build -- --outDir /tmp/maps --sourcemap hidden)
// and the bare page's from the typing benchmark's --save (PREFIX-bare.js.map).
//
//   node bench/profile_modules.mjs --maps=DIR [--map=URL=FILE] --keys=N [--top=N] [--functions=MODULE] [--inclusive]
//     NAME=a.cpuprofile[,b.cpuprofile…] …
// Each NAME's profiles are summed and divided by N keys a profile. --functions=MODULE lists that
// module's functions (by their source names and lines) instead of the modules, `*` every module's.
import { readFileSync } from "node:fs";
import { sourcePlaces } from "./source_places.mjs";

const arg = (name) =>
  process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const mapsDir = arg("maps");
const keys = Number(arg("keys") ?? 200);
const top = Number(arg("top") ?? 40);
const focus = arg("functions");
// With --inclusive, a function's time holds what it calls (a function on the stack twice counts once).
const inclusive = process.argv.includes("--inclusive");
const extraMaps = new Map(
  process.argv
    .filter((a) => a.startsWith("--map="))
    .map((a) => a.slice(6).split("=")),
);
const pages = process.argv
  .slice(2)
  .filter((a) => !a.startsWith("--"))
  .map((a) => {
    const [name, files] = a.split("=");
    return { name, files: files.split(",") };
  });

const placeOf = sourcePlaces(mapsDir, extraMaps);

// Self ms a key by module (or by function of the focused module).
function selfBy(files) {
  const out = new Map();
  for (const file of files) {
    const { nodes, samples, timeDeltas } = JSON.parse(
      readFileSync(file, "utf8"),
    );
    const byId = new Map(nodes.map((n) => [n.id, n]));
    // V8 leaves the url off some frames of a script whose other frames carry it.
    const urls = new Map();
    for (const { callFrame: c } of nodes)
      if (c.url) urls.set(c.scriptId, c.url);
    for (const { callFrame: c } of nodes)
      if (!c.url && urls.has(c.scriptId)) c.url = urls.get(c.scriptId);
    const parent = new Map();
    for (const n of nodes)
      for (const c of n.children ?? []) parent.set(c, n.id);
    for (let i = 0; i < samples.length; i++) {
      const ms = (timeDeltas[i + 1] ?? 0) / 1000 / (keys * files.length);
      const seen = new Set();
      for (
        let at = samples[i];
        at !== undefined;
        at = inclusive ? parent.get(at) : undefined
      ) {
        const place = placeOf(byId.get(at).callFrame);
        if (focus && focus !== "*" && place.module !== focus) continue;
        const k =
          focus === "*"
            ? `${place.fn} (${place.module})`
            : focus
              ? place.fn
              : place.module;
        if (seen.has(k)) continue;
        seen.add(k);
        out.set(k, (out.get(k) ?? 0) + ms);
      }
    }
  }
  return out;
}

const read = pages.map((p) => ({ ...p, self: selfBy(p.files) }));
const names = [...new Set(read.flatMap((p) => [...p.self.keys()]))]
  .map((n) => [n, read.map((p) => p.self.get(n) ?? 0)])
  .sort((a, b) => Math.max(...b[1]) - Math.max(...a[1]))
  .slice(0, top);
console.log(
  `${inclusive ? "inclusive" : "self"} time by ${focus ? `function of ${focus}` : "source module"}, ms a key (${read.map((p) => p.name).join(" | ")}):`,
);
for (const [n, of] of names)
  console.log(`  ${of.map((v) => v.toFixed(3).padStart(7)).join(" ")}  ${n}`);
const sum = (p) => [...p.self.values()].reduce((a, b) => a + b, 0);
console.log(
  `  ${read.map((p) => sum(p).toFixed(3).padStart(7)).join(" ")}  (all)`,
);
