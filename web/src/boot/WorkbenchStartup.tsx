// Runs the splash hand-over of a workbench window around its root view.
import { useEffect, type ReactNode } from "react";
import { invoke, usage } from "../ipc";
import { SplashHandOver, startWorkbenchLoads } from "./handover";
import { bornWithApplicationRunning, leaveSplash, setSplashStep } from "./splash";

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
    if (!handOver.settled) startWorkbenchLoads(invoke, handOver);
    return () => handOver.dispose();
  }, []);
  return <>{children}</>;
}
