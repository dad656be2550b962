// The stock page the desktop memory bench's reference window shows: a stock CodeMirror 6 editor
// (bench/editor_bare_page.mjs's stock page: basicSetup, C++ mode, a whole-document linter, word
// completion) over the file given, and beside it an xterm.js terminal (web/node_modules, as the main
// view's bare page loads it) with a line written, as a thread's agent prints one. Written as one HTML
// file with its scripts inlined.
//
//   node bench/desktop_bare_page.mjs FILE OUT.html
import { readFile, writeFile } from "node:fs/promises";
import { bareScript } from "./editor_bare_page.mjs";

const [file, out] = process.argv.slice(2);
const XTERM = new URL("../web/node_modules/@xterm/xterm/", import.meta.url)
  .pathname;
const [text, xterm, css, editor] = await Promise.all([
  readFile(file, "utf8"),
  readFile(`${XTERM}lib/xterm.js`, "utf8"),
  readFile(`${XTERM}css/xterm.css`, "utf8"),
  bareScript(),
]);
// A script's text closes at the first "</script": none may be inside it.
const inline = (js) => js.replaceAll("</script", "<\\/script");
await writeFile(
  out,
  `<!doctype html><meta charset="utf-8"><style>${css}
body{margin:0;display:flex;flex-direction:column;height:100vh}#editor{flex:1;min-height:0;overflow:hidden}
#editor .cm-editor{height:100%}#terminal{height:300px}</style>
<body><div id="editor"></div><div id="terminal"></div>
<script>${inline(xterm)}</script>
<script>${inline(editor)}</script>
<script>
window.startBare(${inline(JSON.stringify(text))}, "stock", "cpp", "#editor");
const term = new Terminal({ scrollback: 10000, cursorBlink: true });
term.open(document.getElementById("terminal"));
term.write("ready\\r\\n");
document.title = "ready";
</script></body>`,
);
