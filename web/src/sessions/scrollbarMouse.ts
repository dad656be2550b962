// A terminal's scroll bar is drawn inside xterm's element, whose mouse listeners report every press,
// move and release there to a program that turned mouse reporting on: a drag of the bar would reach
// the program as clicks at the last column. The bar moves on pointer events of its own; these mouse
// events are stopped on their way down, before xterm's element sees them.
const onScrollbar = (e: Event) => e.target instanceof Element && e.target.closest(".xterm .scrollbar") !== null;

export function keepScrollbarMouseFromProgram(host: HTMLElement): () => void {
  const stop = (e: Event) => {
    if (onScrollbar(e)) e.stopPropagation();
  };
  const types = ["mousedown", "mouseup", "mousemove", "auxclick"] as const;
  types.forEach((type) => host.addEventListener(type, stop, { capture: true }));
  return () => types.forEach((type) => host.removeEventListener(type, stop, { capture: true }));
}
