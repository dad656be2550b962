// Entry script of every window: find the root element, read the window label and mount the matching
// root view inside the crash boundary. The view's code is loaded on demand, so a settings window never
// loads the workbench's.
import { useEffect, type ReactElement, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { addEditorFaces, addPageFaces } from "./tokens";
import { installTooltips } from "./components";
import { CrashBoundary } from "./boot/CrashBoundary";
import { ignoreIterationListeners } from "./boot/iterationListeners";
import { firstLoadsRead, startFirstLoads, WorkbenchStartup } from "./boot/WorkbenchStartup";
import { loadWholeCatalog } from "./i18n";
import { currentLabel, loadShellAbilities } from "./ipc";
import { routeForLabel } from "./routing";
import { followViewBroadcasts } from "./view";
import { followWindowClosed, nameThisTab } from "./windows/tabs";

// How long the first render waits on the window's first answers before it draws what it has.
const FIRST_ANSWERS_AT_THE_LATEST_MS = 1000;

const found = document.getElementById("root");
if (!found) throw new Error("#root is missing from index.html");
const element: HTMLElement = found;

function readLabel(): string | null {
  try {
    return currentLabel();
  } catch {
    return null;
  }
}

// Run from a microtask rather than the entry's top level: a page under DevTools records the stack of
// every request it makes, and a stack through the top level has the whole entry parsed again for it.
queueMicrotask(start);

// What no first screen draws, once it is committed: the page-wide tooltip (its element and its
// listeners) and the editor's faces. An element added before would cost the page a frame of style and
// layout between the entry and the view's code.
function AfterFirstCommit({ children }: { children: ReactNode }) {
  useEffect(() => {
    installTooltips();
    addEditorFaces();
  }, []);
  return <>{children}</>;
}

function start(): void {
  // Before React's root listens for every event it knows.
  ignoreIterationListeners();
  // Every window: view records other windows broadcast.
  followViewBroadcasts();
  // Where windows are browser tabs, this tab answers to its window's label and closes with its window.
  void loadShellAbilities().then((abilities) => {
    if (!abilities.pagesOpenWindows) return;
    nameThisTab();
    followWindowClosed();
  });

  const route = routeForLabel(readLabel());
  // A workbench window's first calls go out now, while its views' code is still loading.
  const firstLoads = route.kind === "settings" ? undefined : startFirstLoads();
  const root = createRoot(element);

  const view: Promise<ReactElement> =
    route.kind === "settings"
      ? loadWholeCatalog()
          .then(() => import("./workbench/SettingsRoot"))
          .then(({ SettingsRoot }) => <SettingsRoot parent={route.parent} />)
      : import("./workbench/WorkbenchRoot").then(async ({ WorkbenchRoot, startFrameEarly }) => {
          startFrameEarly();
          if (firstLoads) await firstLoadsRead(firstLoads, FIRST_ANSWERS_AT_THE_LATEST_MS);
          return (
            <WorkbenchStartup loads={firstLoads}>
              <WorkbenchRoot label={route.label} />
            </WorkbenchStartup>
          );
        });

  // The page's own faces come with the first render, whichever it draws.
  const draw = (node: ReactElement) => {
    addPageFaces();
    root.render(node);
  };
  view.then(
    (node) =>
      draw(
        <CrashBoundary>
          <AfterFirstCommit>{node}</AfterFirstCommit>
        </CrashBoundary>,
      ),
    (error: unknown) => draw(<CrashBoundary failure={error} />),
  );
}
