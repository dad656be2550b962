// Mounting components in the test document.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** @testOnly */
export interface Mounted {
  container: HTMLElement;
  render: (node: ReactElement) => void;
  unmount: () => void;
}

/** @testOnly */
export function mount(node: ReactElement): Mounted {
  const container = document.createElement("div");
  document.body.appendChild(container);
  let root: Root = createRoot(container);
  act(() => root.render(node));
  return {
    container,
    render: (next) => act(() => root.render(next)),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
      root = undefined as unknown as Root;
    },
  };
}

/** @testOnly */
export function key(target: Element | Document, k: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

/** @testOnly */
export function click(target: Element): void {
  act(() => {
    (target as HTMLElement).click();
  });
}
