// What the page's portals draw (dialogs, menus, popups) goes into one box at the end of the body, not
// into the body itself. React listens for every event on each portal's container, and the body holds
// the whole page: its listeners ran again, for nothing, at every key typed anywhere in the window.
// The box has no box of its own (display: contents), so what it holds is laid out and stacked as the
// body's own children were.
/** @testOnly */
export const PORTAL_LAYER = "tk-portals";

// The body's child box of this class, made at the end of the body the first time it is asked for.
export function bodyBox(className: string, doc: Document = document): HTMLElement {
  const found = doc.body.querySelector<HTMLElement>(`:scope > .${className}`);
  if (found) return found;
  const el = doc.createElement("div");
  el.className = className;
  doc.body.append(el);
  return el;
}

export const portalLayer = (doc: Document = document): HTMLElement => bodyBox(PORTAL_LAYER, doc);
