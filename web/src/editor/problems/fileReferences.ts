// Unresolved file references (source "builtin:fileReferences", a warning unless the profile says
// otherwise) of HTML-like, CSS, SCSS and LESS documents: the attributes, srcset entries, style
// urls and imports, each resolved with `fs_resolve_reference` (once per value in a run); a reference
// none of whose forms is found is reported. Checked at open, 500 ms after a change and when files of
// the thread are created or changed.
import type { Extension } from "@codemirror/state";
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { fsResolveReference } from "../../ipc/files";
import { onFsChanged } from "../api";
import { fileOf } from "../lsp/context";
import { problemStore } from "../lsp/diagnostics";
import type { Diagnostic } from "../lsp/api";
import type { EditorContext } from "../service";

export const FILE_REFERENCES_SOURCE = "builtin:fileReferences";
const HTML_LIKE = /\.(html?|xhtml|vue|svelte|php|jsp|erb|hbs|astro)$/i;
const STYLE = /\.(css|scss|less)$/i;

interface FileReference {
  from: number;
  to: number;
  // The value as written, and the forms to look for (any one found resolves it).
  value: string;
  forms: string[];
}

// The path part: no query or fragment, URI-decoded; null for what is no file of the project.
/** @testOnly */
export function cleanValue(raw: string): string | null {
  const value = raw.trim().replace(/[?#].*$/, "");
  if (!value || /^([a-z][a-z0-9+.-]*:|\/\/|data:)/i.test(value)) return null;
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

// SCSS and LESS imports without an extension: the partial with a leading `_` and the extensions.
function importForms(value: string, ext: string): string[] {
  if (/\.[a-z0-9]+$/i.test(value)) return [value];
  const slash = value.lastIndexOf("/");
  const dir = value.slice(0, slash + 1);
  const base = value.slice(slash + 1);
  const exts = ext === "less" ? [".less", ".css"] : [".scss", ".sass", ".css"];
  return [...exts.map((e) => `${value}${e}`), ...exts.map((e) => `${dir}_${base}${e}`)];
}

/** @testOnly */
export function collectReferences(path: string, content: string): FileReference[] {
  const ext = (path.match(/\.([a-z0-9]+)$/i)?.[1] ?? "").toLowerCase();
  const svelte = ext === "svelte";
  const style = STYLE.test(path);
  const out: FileReference[] = [];
  const add = (raw: string, at: number, forms?: (v: string) => string[]) => {
    if ((ext === "scss" || ext === "less") && /^[$@]/.test(raw.trim())) return;
    if (svelte && raw.includes("{")) return;
    const value = cleanValue(raw);
    if (value === null) return;
    out.push({ from: at, to: at + raw.length, value, forms: forms ? forms(value) : [value] });
  };
  const cssIn = (css: string, offset: number) => {
    for (const m of css.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) add(m[2], offset + m.index! + m[0].indexOf(m[2]));
    for (const m of css.matchAll(/@import\s+(['"])([^'"]+)\1/g))
      add(
        m[2],
        offset + m.index! + m[0].indexOf(m[2]),
        style && ext !== "css" ? (v) => importForms(v, ext) : undefined,
      );
  };
  if (style) {
    cssIn(content, 0);
    return out.sort((a, b) => a.from - b.from);
  }
  for (const m of content.matchAll(/\s(href|src|action|poster|data|srcset|style)\s*=\s*(?:"([^"]*)"|'([^']*)')/gi)) {
    const name = m[1].toLowerCase();
    const value = m[2] ?? m[3] ?? "";
    const start = m.index! + m[0].length - 1 - value.length;
    if (name === "style") cssIn(value, start);
    else if (name === "srcset")
      for (const part of value.matchAll(/[^,\s][^,]*/g)) {
        const url = part[0].trim().split(/\s+/)[0];
        add(url, start + part.index! + part[0].indexOf(url));
      }
    else add(value, start);
  }
  for (const m of content.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/gi)) cssIn(m[1], m.index! + m[0].indexOf(m[1]));
  return out.sort((a, b) => a.from - b.from);
}

export function fileReferences(ctx: EditorContext): Extension {
  if (ctx.virtual || ctx.large || !(HTML_LIKE.test(ctx.path) || STYLE.test(ctx.path))) return [];
  return ViewPlugin.define((view: EditorView) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let run = 0;
    let alive = true;
    const here = fileOf(ctx);
    const check = async () => {
      timer = null;
      const mine = ++run;
      const doc = view.state.doc;
      const refs = collectReferences(ctx.path, doc.toString());
      const cache = new Map<string, Promise<boolean | null>>();
      const found = (v: string) => {
        let p = cache.get(v);
        if (!p) {
          p = fsResolveReference(ctx.threadId, here.absolute, v).then((r) => r.found, orAbsent(null));
          cache.set(v, p);
        }
        return p;
      };
      const items: Diagnostic[] = [];
      for (const r of refs) {
        const answers = await Promise.all(r.forms.map(found));
        // An error says nothing: only a reference none of whose forms is found is reported.
        if (answers.some((a) => a === true) || answers.some((a) => a === null)) continue;
        const start = doc.lineAt(r.from);
        const end = doc.lineAt(r.to);
        items.push({
          range: {
            start: { line: start.number - 1, character: r.from - start.from },
            end: { line: end.number - 1, character: r.to - end.from },
          },
          severity: "warning",
          message: text("editor.fileReferences.missing", { path: r.value }),
        });
      }
      if (alive && mine === run)
        problemStore(ctx.threadId).publish(here.root, here.path, FILE_REFERENCES_SOURCE, items);
    };
    const schedule = (ms: number) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void check(), ms);
    };
    const unlisten = onFsChanged((e) => {
      if (e.threadId === ctx.threadId && e.created.length + e.modified.length > 0) schedule(500);
    });
    schedule(0);
    return {
      update(u: ViewUpdate) {
        if (u.docChanged) schedule(500);
      },
      destroy() {
        alive = false;
        unlisten();
        if (timer !== null) clearTimeout(timer);
      },
    };
  });
}
