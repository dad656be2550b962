import { lazy, Suspense } from "react";
import { windowDialogs } from "../floor/dialogs";
import { AppFrame } from "../frame/AppFrame";
import { useWelcome } from "../frame/shown";
import { useLanguageStartup } from "../languages";
import { ProjectDialogs } from "./ProjectDialogs";
import { Welcome } from "./Welcome";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import "./contributions";

// The thread rail and the stage (terminals, composer, their dialogs) load apart from the welcome
// screen, so a window that opens on it does not wait for their code.
const MainView = lazy(() => import("./MainView").then(({ MainView }) => ({ default: MainView })));

// Root view of the main and project windows, inside the window's frame: the welcome screen in a
// window without project or thread, else the thread rail and the stage.
export function WorkbenchRoot({ label }: { label: string }) {
  useLanguageStartup();
  return (
    <AppFrame>
      <main data-tarnwick-root="workbench" data-label={label}>
        <Body />
        <ProjectDialogs />
        {windowDialogs().map(({ id, View }) => (
          <View key={id} />
        ))}
      </main>
    </AppFrame>
  );
}

function Body() {
  const welcome = useWelcome();
  const { context } = useStore(windowState);
  const { ready } = useStore(threadsState);
  if (!context.ready || !ready) return null;
  return welcome ? (
    <Welcome />
  ) : (
    <Suspense fallback={null}>
      <MainView />
    </Suspense>
  );
}
