// The search context of a document without a CodeMirror language: while the find bar is open with a
// context other than "Anywhere", the back end's colouring is read once the back end holds the text,
// and again 300 ms after the last change; an answer for an older text is dropped.
import { ViewPlugin, type EditorView, type ViewUpdate } from "@codemirror/view";
import { logFailure } from "../../floor/notifications";
import { docHighlights } from "../api";
import { modelById } from "../manager";
import type { EditorContext } from "../service";
import { backendKinds, kindRanges, setBackendKinds, withoutLanguage } from "./matches";

const DEBOUNCE_MS = 300;

const relative = (root: string, path: string) =>
  root && path.startsWith(`${root}/`) ? path.slice(root.length + 1) : path;

export function backendKindsReader(ctx: () => EditorContext, wanted: (view: EditorView) => boolean) {
  return [
    backendKinds,
    ViewPlugin.fromClass(
      class {
        private epoch = 0;
        private timer: ReturnType<typeof setTimeout> | undefined;
        private read = false;
        constructor(readonly view: EditorView) {}
        update(u: ViewUpdate) {
          if (u.docChanged) {
            this.epoch++;
            this.read = false;
          }
          if (this.read || !wanted(u.view) || !withoutLanguage(u.state)) return;
          this.read = true;
          this.schedule(u.docChanged ? DEBOUNCE_MS : 0);
        }
        schedule(ms: number) {
          clearTimeout(this.timer);
          this.timer = setTimeout(() => void this.refresh(), ms);
        }
        async refresh() {
          const epoch = this.epoch;
          const c = ctx();
          if (!c.threadId || c.virtual || c.large) return;
          try {
            await modelById(c.doc)?.whenSynced();
            if (epoch !== this.epoch) return;
            const answer = await docHighlights(c.threadId, c.root, relative(c.root, c.path));
            if (epoch !== this.epoch) return;
            this.view.dispatch({ effects: setBackendKinds.of(kindRanges(answer, this.view.state.doc.length)) });
          } catch (e) {
            if (epoch === this.epoch) logFailure("the search context could not read the back end's colouring", e);
          }
        }
        destroy() {
          clearTimeout(this.timer);
          this.epoch++;
        }
      },
    ),
  ];
}
