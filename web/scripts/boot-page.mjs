// The boot page paints from its own response: the entry's style sheet is written into it rather than
// linked (a linked sheet holds the first paint until it arrives), and the code of the window's root
// view, loaded on demand by main.tsx, is asked for at once beside the entry script instead of after it
// has run. A settings window asks only for the settings view, a workbench window only for the
// workbench (the label rule of src/routing.ts).

const STYLESHEET = /<link rel="stylesheet"(?: crossorigin)? href="\/([^"]+\.css)">/g;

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

// `html` as Vite wrote it, with `bundle` the build's output: the boot page described above.
export function bootPage(html, bundle, { workbench, settings }) {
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
  const script =
    "<script>\n" +
    "      // Ask for the root view's code now; main.tsx imports it once the entry has run.\n" +
    "      (function () {\n" +
    `        var views = ${JSON.stringify(views)};\n` +
    '        var label = new URLSearchParams(location.search).get("label");\n' +
    "        try {\n" +
    '          if (!label) label = sessionStorage.getItem("tarnwick.label");\n' +
    "        } catch (e) {}\n" +
    '        var files = label && label.indexOf("settings-") === 0 ? views.settings : views.workbench;\n' +
    "        files.forEach(function (file) {\n" +
    '          var link = document.createElement("link");\n' +
    "          var css = /\\.css$/.test(file);\n" +
    '          link.rel = css ? "preload" : "modulepreload";\n' +
    '          if (css) link.as = "style";\n' +
    '          link.crossOrigin = "";\n' +
    "          link.href = file;\n" +
    "          document.head.appendChild(link);\n" +
    "        });\n" +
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
