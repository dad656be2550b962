// A view whose code is fetched the first time it is drawn (a tool window once it is first shown, a
// viewer once a file it shows is opened): what a window that never draws it does not keep. Nothing is
// drawn in its place for the moment the script takes to come.
import { createElement, lazy, Suspense, type ComponentType } from "react";

export function lazyView<P extends object = object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Loaded = lazy(() => load().then((View) => ({ default: View })));
  const Shown = Loaded as unknown as ComponentType<P>;
  return function LazyView(props: P) {
    return createElement(Suspense, { fallback: null }, createElement(Shown, props));
  };
}
