// Runs the splash hand-over of a workbench window around its root view.
import { useEffect, type ReactNode } from "react";
import { usage } from "../plugins";
import { projectsClaimedThreads, projectsList, projectsRecent } from "../projects/api";
import { threadsList } from "../threads/api";
import { uiStateLoad } from "../uistate/api";
import { windowContext } from "../windows/api";
import { SplashHandOver, startWorkbenchLoads, type WorkbenchLoads } from "./handover";
import { bornWithApplicationRunning, leaveSplash, setSplashStep } from "./splash";

// What the splash waits for, by group.
export const FIRST_LOADS: WorkbenchLoads = {
  threads: [threadsList],
  context: [windowContext, projectsList, projectsRecent, projectsClaimedThreads],
  uiState: [uiStateLoad],
};

export function WorkbenchStartup({ children }: { children: ReactNode }) {
  useEffect(() => {
    const handOver = new SplashHandOver({
      bornRunning: bornWithApplicationRunning(),
      setStep: (text) => setSplashStep(text),
      leave: () => leaveSplash(),
      report: () => usage("app.lifecycle", { phase: "ready" }),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
    if (!handOver.settled) startWorkbenchLoads(FIRST_LOADS, handOver);
    return () => handOver.dispose();
  }, []);
  return <>{children}</>;
}
