// A script's place (url, line, column, function name) read through the page's source maps: its source
// module (a package by its name, the app's own file by its path under src/) and the function by its
// source name and line. The maps come from a build of the front end with hidden maps (the same chunks
// and hashes as the program serves): (cd web && npm run build -- --outDir DIR --sourcemap hidden);
// `extraMaps` maps a script's file name to a map file of its own (the bare page's).
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join } from "node:path";

const webRequire = createRequire(
  new URL("../web/package.json", import.meta.url),
);
const { SourceMapConsumer } = webRequire("source-map-js");

// A package's files as the package, the app's own as their path under src/.
export function moduleOf(source) {
  const nm = source.lastIndexOf("node_modules/");
  if (nm >= 0) {
    const rest = source.slice(nm + 13).split("/");
    return rest[0].startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
  }
  const src = source.indexOf("src/");
  return src >= 0 ? source.slice(src) : source;
}

export function sourcePlaces(mapsDir, extraMaps = new Map()) {
  const consumers = new Map();
  const consumerFor = (url) => {
    const file = basename(url ?? "");
    if (!file) return null;
    if (consumers.has(file)) return consumers.get(file);
    let path = extraMaps.get(file) ?? null;
    if (!path && mapsDir && existsSync(join(mapsDir, "assets", `${file}.map`)))
      path = join(mapsDir, "assets", `${file}.map`);
    const c = path
      ? new SourceMapConsumer(JSON.parse(readFileSync(path, "utf8")))
      : null;
    consumers.set(file, c);
    return c;
  };
  const places = new Map();
  // Lines and columns from 0, as DevTools gives them.
  return ({ url, lineNumber, columnNumber, functionName }) => {
    const key = `${url}:${lineNumber}:${columnNumber}:${functionName}`;
    if (places.has(key)) return places.get(key);
    const c = consumerFor(url);
    let place;
    if (!url)
      place = { module: `native ${functionName || "code"}`, fn: functionName };
    else if (!c)
      place = { module: `(unmapped) ${basename(url)}`, fn: functionName };
    else {
      const at = c.originalPositionFor({
        line: lineNumber + 1,
        column: columnNumber,
        bias: SourceMapConsumer.LEAST_UPPER_BOUND,
      });
      place = at.source
        ? {
            module: moduleOf(at.source),
            fn: `${at.name ?? functionName ?? "(anonymous)"} ${basename(at.source)}:${at.line}`,
          }
        : { module: `(unmapped) ${basename(url)}`, fn: functionName };
    }
    places.set(key, place);
    return place;
  };
}
