// What a view's language servers list at a caret, for the completion sources that come after them
// (the document's words, the mode's own names): a name the server lists is the server's entry, with
// its kind and its edits, and is not listed a second time beside it.
import {
  completeFromList,
  type Completion,
  type CompletionResult,
  type CompletionSource,
} from "@codemirror/autocomplete";
import { Facet, type EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

// The names a server's list shows (null when no answer for that caret is known or on its way). An
// answer already in comes as it is, not as a promise: the words read it while the list is built.
export type Listed = ReadonlySet<string> | null;
export const serverListed = Facet.define<(state: EditorState, pos: number) => Listed | Promise<Listed>>();

// What the view's servers list at its caret now, of the answers already in.
function listedNow(view: EditorView): Listed[] {
  const state = view.state;
  const pos = state.selection.main.head;
  return state.facet(serverListed).map((f) => {
    const l = f(state, pos);
    return l instanceof Promise ? null : l;
  });
}

// `result` whose options leave out, each time the completion reads them, what the servers list by then:
// a server answering after the words showed joins them without its names shown twice, as the list is
// built anew from every source's options when its answer comes.
function withoutListedLater(result: CompletionResult, view: EditorView): CompletionResult {
  let seen: Listed[] = [];
  let options = result.options;
  return {
    ...result,
    get options() {
      const now = listedNow(view);
      if (now.length !== seen.length || now.some((l, i) => l !== seen[i])) {
        seen = now;
        options = withoutListed(result, now).options;
      }
      return options;
    },
  };
}

// `result` without the options whose label one of `listed` holds.
/** @testOnly */
export function withoutListed(result: CompletionResult, listed: readonly Listed[]): CompletionResult {
  const sets = listed.filter((s): s is ReadonlySet<string> => s !== null && s.size > 0);
  if (sets.length === 0) return result;
  const options = result.options.filter((o) => !sets.some((s) => s.has(o.label)));
  return options.length === result.options.length ? result : { ...result, options };
}

// How long the words wait for a server's list before they show without it.
const SERVER_WAIT_MS = 1000;

// `source` answering after the server's list for the same text and caret, without what that lists.
// Without a server in the view it answers as it is, at once.
export function afterServer(source: CompletionSource): CompletionSource {
  return (ctx) => {
    const answer = source(ctx);
    if (ctx.state.facet(serverListed).length === 0) return answer;
    return (async () => {
      const result = await answer;
      if (!result || result.options.length === 0) return result;
      // The server's source is started in the same round as this one, perhaps after it.
      await Promise.resolve();
      // A server slower than this does not hold the words back: they show, perhaps beside its names.
      const late = new Promise<null>((resolve) => setTimeout(() => resolve(null), SERVER_WAIT_MS));
      const listed = await Promise.all(
        ctx.state.facet(serverListed).map((f) => Promise.race([f(ctx.state, ctx.pos), late])),
      );
      const shown = withoutListed(result, listed);
      return listed.includes(null) && ctx.view ? withoutListedLater(shown, ctx.view) : shown;
    })();
  };
}

// A mode's own completion data (a source, or a list of options) answering after the server.
export function modeSourceAfterServer(data: unknown): CompletionSource | null {
  if (typeof data === "function") return afterServer(data as CompletionSource);
  if (Array.isArray(data)) return afterServer(completeFromList(data as (string | Completion)[]));
  return null;
}
