// Show Usages: the popup of the same search as Find Usages.
import { text } from "../../i18n";
import { stillAsked } from "../asked";
import { positionAt } from "../lsp/context";
import { chooserTitle, focused, goTo, hint, pinEntries, searchUsages, wordAt } from "../lsp/navigation";
import { openChooser } from "./Chooser";
import { fileOf } from "../lsp/context";

export async function showUsages(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name ?? "";
  const found = await searchUsages(view, lc, positionAt(view.state.doc, head));
  if (!found || !stillAsked(asked)) return;
  const { entries } = found;
  if (entries.length === 0) return hint(text("editor.usages.noneOf", { name }));
  if (entries.length === 1) {
    goTo(view, lc, entries[0].target);
    return hint(text("editor.usages.onlyOne"));
  }
  const here = fileOf(lc.ctx);
  openChooser({
    title: chooserTitle("usages", name, entries.length),
    rows: entries.map((e) => ({
      label: `${e.target.path.split("/").pop()}:${e.target.line + 1}`,
      detail: e.text,
      access: e.access ?? "read",
      open: () => goTo(view, lc, e.target),
    })),
    accessFilter: true,
    pin: () => pinEntries(lc.ctx.threadId, "usages", name, entries),
    pinLabel: text("editor.usages.openInFindWindow"),
    preview: (i) => {
      const e = entries[i];
      if (!e) return null;
      if (e.target.root === here.root && e.target.path === here.path)
        return view.state.doc.line(e.target.line + 1).text;
      return e.text;
    },
  });
}
