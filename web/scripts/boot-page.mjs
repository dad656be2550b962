// The boot page paints from its own response: the entry's style sheet is written into it rather than
// linked (a linked sheet holds the first paint until it arrives), and the code is asked for once the
// first frame is out (megabytes of script fetched and compiled beside the first layout held the first
// paint up by twice its own time): the entry script with the modules it preloads, and beside it the
// code of the window's root view, loaded on demand by main.tsx, instead of after the entry has run,
// its style sheets attached as they come so that the view's import finds them in place. A settings
// window asks only for the settings view, a workbench window only for the workbench (the label rule
// of src/routing.ts).

const STYLESHEET = /<link rel="stylesheet"(?: crossorigin)? href="\/([^"]+\.css)">/g;
const ENTRY_SCRIPT = /<script type="module"(?: crossorigin)? src="(\/[^"]+\.js)"><\/script>\s*/;
const MODULE_PRELOAD = /<link rel="modulepreload"(?: crossorigin)? href="(\/[^"]+\.js)">\s*/g;

// The files a chunk needs before it runs: itself, the chunks it imports and their style sheets.
function filesOf(bundle, chunk, seen = new Set()) {
  if (!chunk || seen.has(chunk.fileName)) return [];
  seen.add(chunk.fileName);
  const files = [chunk.fileName, ...(chunk.viteMetadata?.importedCss ?? [])];
  for (const name of chunk.imports ?? []) files.push(...filesOf(bundle, bundle[name], seen));
  return files;
}

function chunkOf(bundle, moduleSuffix) {
  return Object.values(bundle).find((item) => item.type === "chunk" && item.facadeModuleId?.endsWith(moduleSuffix));
}

// With the code, the window's event stream and first calls go out (`firstCalls`, a workbench window's
// only): their answers come while the entry is fetched and parsed, and the page takes them in place of
// the same requests of its own (src/ipc/early.ts). Each is built as the page's command layer builds it.
function earlyRequests(firstCalls) {
  return (
    "        function askEarly() {\n" +
    '          if (typeof fetch !== "function" || typeof AbortController !== "function") return;\n' +
    '          var token = new URLSearchParams(location.search).get("token");\n' +
    "          try {\n" +
    '            if (!token) token = sessionStorage.getItem("tarnwick.token");\n' +
    "          } catch (e) {}\n" +
    '          var sent = { token: token || "", label: label || "main", calls: {} };\n' +
    '          var base = location.origin && location.origin !== "null" ? location.origin : "";\n' +
    "          var stop = new AbortController();\n" +
    '          var stream = base + "/__ipc/events?label=" + encodeURIComponent(sent.label) + "&form=binary";\n' +
    "          sent.stream = {\n" +
    "            url: stream,\n" +
    "            abort: function () {\n" +
    "              stop.abort();\n" +
    "            },\n" +
    "            response: fetch(stream, {\n" +
    '              headers: { Accept: "application/octet-stream, text/event-stream", "X-Tarnwick-Token": sent.token },\n' +
    "              signal: stop.signal,\n" +
    "            }),\n" +
    "          };\n" +
    "          sent.stream.response.catch(function () {});\n" +
    "          function call(cmd, args) {\n" +
    "            var body = JSON.stringify({ cmd: cmd, label: sent.label, args: args });\n" +
    '            var answer = fetch(base + "/__ipc/invoke", {\n' +
    '              method: "POST",\n' +
    '              headers: { "Content-Type": "application/json", "X-Tarnwick-Token": sent.token },\n' +
    "              body: body,\n" +
    "            }).then(function (response) {\n" +
    "              return response.text().then(function (text) {\n" +
    "                return { status: response.status, statusText: response.statusText, text: text };\n" +
    "              });\n" +
    "            });\n" +
    "            answer.catch(function () {});\n" +
    "            sent.calls[body] = answer;\n" +
    "          }\n" +
    '          call("__shell_abilities", {});\n' +
    `          if (files === views.workbench) call("__calls", { calls: ${JSON.stringify(firstCalls)} });\n` +
    "          window.__tarnwickEarly = sent;\n" +
    "        }\n"
  );
}

// `html` as Vite wrote it, with `bundle` the build's output: the boot page described above.
export function bootPage(html, bundle, { workbench, settings, firstCalls }) {
  html = html.replace(STYLESHEET, (tag, file) => {
    const asset = bundle[file];
    if (!asset || asset.type !== "asset") return tag;
    const css = String(asset.source);
    if (/<\/style/i.test(css)) return tag;
    return `<style>${css}</style>`;
  });
  const entry = Object.values(bundle).find((item) => item.type === "chunk" && item.isEntry && item.name === "index");
  const already = new Set(filesOf(bundle, entry));
  const needs = (suffix) =>
    filesOf(bundle, chunkOf(bundle, suffix))
      .filter((file) => !already.has(file))
      .map((file) => "/" + file);
  const views = { workbench: needs(workbench), settings: needs(settings) };
  if (views.workbench.length === 0 && views.settings.length === 0) return html;
  const entryScript = ENTRY_SCRIPT.exec(html);
  const early = entryScript ? [...html.matchAll(MODULE_PRELOAD)].map((m) => m[1]) : [];
  if (entryScript) html = html.replace(ENTRY_SCRIPT, "").replace(MODULE_PRELOAD, "");
  const script =
    "<script>\n" +
    "      // Once the first frame is out: the entry script and its modules, and the root view's code,\n" +
    "      // which main.tsx imports once the entry has run.\n" +
    "      (function () {\n" +
    `        var views = ${JSON.stringify(views)};\n` +
    `        var entry = ${JSON.stringify(entryScript ? entryScript[1] : null)};\n` +
    `        var early = ${JSON.stringify(early)};\n` +
    '        var label = new URLSearchParams(location.search).get("label");\n' +
    "        try {\n" +
    '          if (!label) label = sessionStorage.getItem("tarnwick.label");\n' +
    "        } catch (e) {}\n" +
    '        var files = label && label.indexOf("settings-") === 0 ? views.settings : views.workbench;\n' +
    "        // A style sheet is attached at once, not only fetched: the view's import waits for the load\n" +
    "        // of each sheet of its own that it does not find attached.\n" +
    "        function preload(file) {\n" +
    '          var link = document.createElement("link");\n' +
    '          link.rel = /\\.css$/.test(file) ? "stylesheet" : "modulepreload";\n' +
    '          link.crossOrigin = "";\n' +
    "          link.href = file;\n" +
    "          document.head.appendChild(link);\n" +
    "        }\n" +
    "        if (!entry) return files.forEach(preload);\n" +
    (firstCalls ? earlyRequests(firstCalls) : "") +
    "        var started = false;\n" +
    "        function start() {\n" +
    "          if (started) return;\n" +
    '          if (document.readyState === "loading") return document.addEventListener("DOMContentLoaded", start);\n' +
    "          started = true;\n" +
    "          // The entry first: it is the largest file and every other waits on it, and six connections\n" +
    "          // to one host would otherwise leave it queued behind the view's files.\n" +
    "          preload(entry);\n" +
    (firstCalls ? "          askEarly();\n" : "") +
    "          early.concat(files).forEach(preload);\n" +
    '          var script = document.createElement("script");\n' +
    '          script.type = "module";\n' +
    '          script.crossOrigin = "";\n' +
    "          script.src = entry;\n" +
    "          document.head.appendChild(script);\n" +
    "        }\n" +
    "        requestAnimationFrame(function () {\n" +
    "          setTimeout(start, 0);\n" +
    "        });\n" +
    "        // A window that draws no frame (not shown yet) starts all the same.\n" +
    "        setTimeout(start, 100);\n" +
    "      })();\n" +
    "    </script>\n";
  return html.replace("</head>", "  " + script + "  </head>");
}

// The Vite plugin: runs after Vite has put the entry's tags into the page.
export function bootPagePlugin(views) {
  return {
    name: "tarnwick-boot-page",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html, context) => (context.bundle ? bootPage(html, context.bundle, views) : html),
    },
  };
}
