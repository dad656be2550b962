// What the page's portals draw (dialogs, menus, popups) goes into one box at the end of the body, not
// into the body itself. React listens for every event on each portal's container, and the body holds
// the whole page: its listeners ran again, for nothing, at every key typed anywhere in the window.
// The box has no box of its own (display: contents), so what it holds is laid out and stacked as the
// body's own children were.
export const PORTAL_LAYER = "tk-portals";

export function portalLayer(doc: Document = document): HTMLElement {
  const found = doc.body.querySelector<HTMLElement>(`:scope > .${PORTAL_LAYER}`);
  if (found) return found;
  const el = doc.createElement("div");
  el.className = PORTAL_LAYER;
  doc.body.append(el);
  return el;
}
