// The title bar: the welcome bar in a window without project or thread; otherwise the menus, the main
// toolbar, the problem button and the gear, whose code loads apart so that a welcome screen does not
// wait for it. The window controls sit at the end of both, except on macOS.
import { lazy, Suspense } from "react";
import { text } from "../i18n";
import { AppIcon } from "./AppIcon";
import { useWelcome } from "./shown";
import { isMac, WindowControls } from "./windowControls";

export const loadMenuTitleBar = () => import("./MenuTitleBar");
const MenuTitleBar = lazy(() => loadMenuTitleBar().then(({ MenuTitleBar }) => ({ default: MenuTitleBar })));

export function TitleBar() {
  const welcome = useWelcome();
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
  // The window's body waits for the same code (see WorkbenchRoot), so the bar is drawn whole with it.
  return (
    <Suspense
      fallback={
        <header className="tk-titlebar frame-titlebar" data-tarnwick-drag-region="">
          <span className="frame-app-icon" aria-label={text("titlebar.appIcon")} role="img">
            <AppIcon size={16} />
          </span>
          <span className="frame-spacer" data-tarnwick-drag-region="" />
          {!isMac() && <WindowControls />}
        </header>
      }
    >
      <MenuTitleBar />
    </Suspense>
  );
}
