import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { splashGone } from "../boot/splash";
import { windowDialogs } from "../floor/dialogs";
import { afterFrameOut } from "../frame/afterFrame";
import { AppFrame } from "../frame/AppFrame";
import { loadFrameDialogs } from "../frame/FrameDialogs";
import { openQuestion } from "../frame/open";
import { loadMenuTitleBar } from "../frame/TitleBar";
export { startFrameEarly } from "../frame/AppFrame";
import { useWelcome } from "../frame/shown";
import { useLanguageStartup } from "../languages";
import { Welcome } from "./Welcome";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { areasLoaded, loadAreas } from "./areas";

// The thread rail and the stage (terminals, composer, their dialogs) load apart from the welcome
// screen, so a window that opens on it does not wait for their code; the stage comes with the areas.
// The title bar's menus and toolbar come with it, so the stage is never drawn under a bar without them.
// The questions of opening a project, drawn only while one is asked.
const ProjectDialogs = lazy(() => loadProjectDialogs().then(({ ProjectDialogs }) => ({ default: ProjectDialogs })));
const loadProjectDialogs = () => import("./ProjectDialogs");

const MainView = lazy(() =>
  Promise.all([loadAreas(), import("./MainView"), loadMenuTitleBar()]).then(([, { MainView }]) => ({
    default: MainView,
  })),
);

// A window whose first answers never come still gets the areas' menus.
const AREAS_AT_THE_LATEST_MS = 2000;
// A welcome screen in a window that draws no frame.
const AREAS_WITHOUT_A_FRAME_MS = 100;

// Root view of the main and project windows, inside the window's frame: the welcome screen in a
// window without project or thread, else the thread rail and the stage.
export function WorkbenchRoot({ label }: { label: string }) {
  useLanguageStartup();
  const loaded = useStore(areasLoaded);
  // A failed load goes to the crash boundary, as a failed load of the window's view does.
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const failed = useCallback((error: unknown) => setFailure({ error }), []);
  useEffect(() => {
    const timer = setTimeout(() => loadAreas().catch(failed), AREAS_AT_THE_LATEST_MS);
    return () => clearTimeout(timer);
  }, [failed]);
  if (failure) throw failure.error;
  return (
    <AppFrame>
      {/* `data-areas` once the areas are loaded: what a test or a benchmark waits on for the whole window. */}
      <main data-tarnwick-root="workbench" data-label={label} data-areas={loaded ? "loaded" : undefined}>
        <Body onFailure={failed} />
        <OpenQuestion />
        {loaded && windowDialogs().map(({ id, View }) => <View key={id} />)}
      </main>
    </AppFrame>
  );
}

function OpenQuestion() {
  const asked = useStore(openQuestion) !== null;
  // Kept once mounted: the question's "remember" box keeps its state from one question to the next.
  const [mounted, setMounted] = useState(false);
  if (asked && !mounted) setMounted(true);
  return mounted || asked ? (
    <Suspense fallback={null}>
      <ProjectDialogs />
    </Suspense>
  ) : null;
}

function Body({ onFailure }: { onFailure: (error: unknown) => void }) {
  const welcome = useWelcome();
  const { context } = useStore(windowState);
  const { ready } = useStore(threadsState);
  const shown = context.ready && ready;
  // Once the frame that draws the welcome screen is out and the splash over it has faded: evaluating
  // the areas' code is one long task, which would otherwise hold both back. A window that draws no
  // frame (hidden) loads them all the same.
  useEffect(() => {
    if (!(shown && welcome)) return;
    return afterFrameOut(
      () =>
        void splashGone().then(() =>
          Promise.all([loadAreas(), loadMenuTitleBar(), loadFrameDialogs(), loadProjectDialogs()]).catch(onFailure),
        ),
      AREAS_WITHOUT_A_FRAME_MS,
    );
  }, [shown, welcome, onFailure]);
  if (!shown) return null;
  return welcome ? (
    <Welcome />
  ) : (
    <Suspense fallback={null}>
      <MainView />
    </Suspense>
  );
}
