// Whether the open editors show the intention bulb; the editor's preferences give it, the bulb
// gutter reads it.
import { Facet } from "@codemirror/state";

export const intentionBulbShown = Facet.define<boolean, boolean>({ combine: (v) => v[v.length - 1] ?? true });
