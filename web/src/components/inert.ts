// Counted inertness: several open dialogs may make the same element inert, and an element that was
// inert before any of them stays inert after all have closed.
interface Hold {
  count: number;
  wasInert: boolean;
}

const holds = new WeakMap<Element, Hold>();

function hold(el: Element): void {
  const h = holds.get(el);
  if (h) {
    h.count++;
    return;
  }
  holds.set(el, { count: 1, wasInert: el.hasAttribute("inert") });
  el.setAttribute("inert", "");
}

function release(el: Element): void {
  const h = holds.get(el);
  if (!h) return;
  if (--h.count > 0) return;
  holds.delete(el);
  if (!h.wasInert) el.removeAttribute("inert");
}

// Makes every sibling of the element and of each of its ancestors up to the body inert; returns the
// undo.
export function makeOthersInert(element: Element): () => void {
  const held: Element[] = [];
  const body = element.ownerDocument.body;
  for (let at: Element | null = element; at && at !== body && at.parentElement; at = at.parentElement) {
    for (const sibling of Array.from(at.parentElement.children)) {
      if (sibling === at || sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      hold(sibling);
      held.push(sibling);
    }
    if (at.parentElement === body) break;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    for (const el of held) release(el);
  };
}
