// One plugin started by node itself, for the start-up benchmark: the transpiled component in the
// folder given, linked to the host program's own WASI and a host interface that does nothing, then
// `activate`. Prints nothing (with "--print-peak-rss" after the folder, its peak RSS in kB); exits 0
// once activate answered.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [hostProgram, dir, printPeak] = process.argv.slice(2);
const { OutputPipe, wasiInterfaces } = await import(
  pathToFileURL(path.join(hostProgram, "wasi.mjs")).href
);
const wasi = wasiInterfaces(new OutputPipe(262144));
const unversioned = (name) => name.replace(/@[^/]*$/, "");
const imports = new Proxy(
  {},
  {
    get: (_, key) =>
      typeof key !== "string"
        ? undefined
        : key.startsWith("wasi:")
          ? wasi[unversioned(key)]
          : new Proxy({}, { get: () => () => undefined }),
  },
);
const { instantiate } = await import(
  pathToFileURL(path.join(dir, "component.js")).href
);
const instance = await instantiate(
  async (name) => WebAssembly.compile(await readFile(path.join(dir, name))),
  imports,
  (module, given) => WebAssembly.instantiate(module, given ?? {}),
);
instance.activate({
  pluginId: "bench",
  pluginVersion: "1.0.0",
  apiVersion: "0.1",
  permissions: [],
});
if (printPeak === "--print-peak-rss") console.log(process.resourceUsage().maxRSS);
