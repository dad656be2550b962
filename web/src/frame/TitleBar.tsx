// The title bar: the welcome bar in a window without project or thread; otherwise the menus, the main
// toolbar, the problem button and the gear, whose code loads apart so that a welcome screen does not
// wait for it. The window controls sit at the end of both, except on macOS.
import { lazy, Suspense, useState } from "react";
import { text } from "../i18n";
import { AppIcon } from "./AppIcon";
import { useStore } from "../state";
import { windowState } from "../windows/context";
import { useWelcome } from "./shown";
import { isMac, WindowControls } from "./windowControls";

type MenuTitleBarModule = typeof import("./MenuTitleBar");
// Once in, drawn at once: a window that leaves its welcome screen after the code came draws no bar
// without its menus, not even for a frame.
let loaded: MenuTitleBarModule | null = null;
export const loadMenuTitleBar = (): Promise<MenuTitleBarModule> =>
  import("./MenuTitleBar").then((module) => (loaded = module));
const LazyMenuTitleBar = lazy(() => loadMenuTitleBar().then(({ MenuTitleBar }) => ({ default: MenuTitleBar })));

export function TitleBar() {
  const welcome = useWelcome();
  const { context } = useStore(windowState);
  // Until the window knows what it shows, its bar is bare: asking for the menus' code then would have
  // a welcome screen wait on fetching and evaluating it.
  if (!context.ready) return <BareBar />;
  if (welcome) {
    return (
      <header className="tk-titlebar frame-titlebar frame-titlebar--welcome" data-tarnwick-drag-region="">
        <span className="frame-title" data-tarnwick-drag-region="">
          {text("welcome.title")}
        </span>
        <span className="frame-spacer" data-tarnwick-drag-region="" />
        {!isMac() && <WindowControls />}
      </header>
    );
  }
  return <MenuBarOfWindow />;
}

// Drawn at once when its code is in, else once it comes; the choice holds while the bar is shown, so
// a bar in use is never mounted anew.
function MenuBarOfWindow() {
  const [module] = useState(() => loaded);
  if (module) return <module.MenuTitleBar />;
  // The window's body waits for the same code (see WorkbenchRoot), so the bar is drawn whole with it.
  return (
    <Suspense fallback={<BareBar />}>
      <LazyMenuTitleBar />
    </Suspense>
  );
}

// The bar without menus: the app icon and the window controls.
function BareBar() {
  return (
    <header className="tk-titlebar frame-titlebar" data-tarnwick-drag-region="">
      <span className="frame-app-icon" aria-label={text("titlebar.appIcon")} role="img">
        <AppIcon size={16} />
      </span>
      <span className="frame-spacer" data-tarnwick-drag-region="" />
      {!isMac() && <WindowControls />}
    </header>
  );
}
