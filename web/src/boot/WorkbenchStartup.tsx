// Runs the splash hand-over of a workbench window around its root view.
import { useLayoutEffect, type ReactNode } from "react";
import { startFirstCalls } from "../ipc";
import { usage } from "../plugins";
import { projectsClaimedThreads, projectsList, projectsRecent } from "../projects/api";
import { homeFolder } from "../shell/api";
import { threadsList } from "../threads/api";
import { uiStateLoad } from "../uistate/api";
import { windowContext } from "../windows/api";
import { SplashHandOver, startWorkbenchLoads, type WorkbenchLoads } from "./handover";
import { bornWithApplicationRunning, leaveSplash, setSplashStep } from "./splash";

// What the splash waits for, by group.
/** @testOnly */
export const FIRST_LOADS: WorkbenchLoads = {
  threads: [threadsList],
  context: [windowContext, projectsList, projectsRecent, projectsClaimedThreads],
  uiState: [uiStateLoad],
};

type StartedLoads = Record<keyof WorkbenchLoads, Promise<unknown>[]> & { home?: Promise<unknown> };

// Sends the first loads at once, with the page's script; the stores that ask for the same later take
// these answers, so nothing is sent twice while the window starts. The home folder goes with them,
// though the splash does not wait for it: the welcome screen lists its paths only once it is read.
export function startFirstLoads(): StartedLoads {
  const start = (group: Array<() => Promise<unknown>>) =>
    group.map((load) => {
      const answer = load();
      // Each caller sees a failure on its own; the start itself does not report one.
      // eslint-disable-next-line tarnwick/no-swallowed-catch -- the caller that takes the answer sees it
      answer.catch(() => {});
      return answer;
    });
  return startFirstCalls(() => {
    const [home] = start([homeFolder]);
    return {
      home,
      threads: start(FIRST_LOADS.threads),
      context: start(FIRST_LOADS.context),
      uiState: start(FIRST_LOADS.uiState),
    };
  });
}

// Resolves once every first load has answered or failed, or after `atMostMs`: the first render then
// draws the screen those answers make in one commit, where a render started while some answers were
// still being read drew the frame without it and needed a second. The splash covers the page meanwhile.
export function firstLoadsRead(loads: StartedLoads, atMostMs: number): Promise<void> {
  const all = [...loads.threads, ...loads.context, ...loads.uiState, ...(loads.home ? [loads.home] : [])];
  return new Promise<void>((done) => {
    const timer = setTimeout(done, atMostMs);
    void Promise.allSettled(all).then(() => {
      clearTimeout(timer);
      done();
    });
  });
}

export function WorkbenchStartup({ children, loads }: { children: ReactNode; loads?: StartedLoads }) {
  // In the commit that mounts the view: a window whose first answers are in leaves its splash
  // before that commit is painted rather than in the task after it.
  useLayoutEffect(() => {
    const handOver = new SplashHandOver({
      bornRunning: bornWithApplicationRunning(),
      setStep: (text) => setSplashStep(text),
      leave: () => leaveSplash(),
      report: () => usage("app.lifecycle", { phase: "ready" }),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
    const started = loads ?? startFirstLoads();
    const given = (group: Promise<unknown>[]) => group.map((answer) => () => answer);
    if (!handOver.settled)
      startWorkbenchLoads(
        { threads: given(started.threads), context: given(started.context), uiState: given(started.uiState) },
        handOver,
      );
    return () => handOver.dispose();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the first loads start once, with the window
  }, []);
  return <>{children}</>;
}
