// Pasting copied files: their paths one per line, or in a Markdown document one link per file with
// the path relative to the document; the clipboard's own text wins when it says something else.
import { Prec, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { clipboardFiles } from "../../ipc/files";

const slashes = (s: string) => s.replace(/\r\n/g, "\n").replace(/\\/g, "/");

// The path of `to` from the folder of `from`, both absolute, each segment URI-encoded.
function relativeLink(from: string, to: string): string {
  const a = slashes(from).split("/").slice(0, -1);
  const b = slashes(to).split("/");
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return [...a.slice(i).map(() => ".."), ...b.slice(i)].map((s) => (s === ".." ? s : encodeURIComponent(s))).join("/");
}

// What a paste of `paths` puts in: null when the plain text is to be pasted instead.
export function filePasteText(
  paths: readonly string[],
  docPath: string,
  markdown: boolean,
  plain: string,
): string | null {
  if (paths.length === 0) return null;
  const listed = paths.map(slashes).join("\n");
  if (plain && slashes(plain).trim() !== listed.trim()) return null;
  if (markdown) return paths.map((p) => `[](${relativeLink(docPath, p)})`).join("\n");
  return plain ? null : paths.join("\n");
}

export function filePasting(ctx: () => { path: string; language: string; readOnly: boolean }): Extension {
  return Prec.lowest(
    EditorView.domEventHandlers({
      paste(e, view) {
        const data = e.clipboardData;
        if (!data || ctx().readOnly || ![...data.types].includes("Files")) return false;
        const plain = data.getData("text/plain");
        e.preventDefault();
        const at = view.state.doc;
        void clipboardFiles()
          .then((paths) => (Array.isArray(paths) ? paths : []))
          .catch(orAbsent([] as string[]))
          .then((paths) => {
            if (view.state.doc !== at) return;
            const c = ctx();
            const insert = filePasteText(paths, c.path, c.language === "markdown", plain) ?? plain;
            if (insert)
              view.dispatch(view.state.replaceSelection(insert), { userEvent: "input.paste", scrollIntoView: true });
          });
        return true;
      },
    }),
  );
}
