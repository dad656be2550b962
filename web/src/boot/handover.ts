// Handing the splash over to the workbench: the window counts as settled once the thread catalog, the
// window's project context with its project lists, and the stored UI state have each answered once.
// Until then the step line says what is awaited; after 20 s the window stops waiting.

import { bootText } from "./texts";
import { GIVE_UP_MS } from "./splash";

/** @testOnly */
export interface HandOverDeps {
  bornRunning: boolean;
  setStep(text: string): void;
  leave(): void;
  // The usage report "app.lifecycle"; sent once per page at most.
  report(): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

let reportedThisPage = false;

// For tests: a fresh page.
/** @testOnly */
export function resetHandOverForTests(): void {
  reportedThisPage = false;
}

export class SplashHandOver {
  private threads = false;
  private context = false;
  private uiState = false;
  private done = false;
  private timer: unknown = null;

  constructor(private readonly deps: HandOverDeps) {
    if (deps.bornRunning) {
      this.finish();
      return;
    }
    this.timer = deps.setTimer(() => {
      this.timer = null;
      this.finish();
    }, GIVE_UP_MS);
    this.showStep();
  }

  threadsAnswered(): void {
    this.threads = true;
    this.check();
  }

  contextAnswered(): void {
    this.context = true;
    this.check();
  }

  uiStateRestored(): void {
    this.uiState = true;
    this.check();
  }

  get settled(): boolean {
    return this.done;
  }

  dispose(): void {
    this.stopTimer();
    this.done = true;
  }

  private check(): void {
    if (this.done) return;
    if (this.threads && this.context && this.uiState) this.finish();
    else this.showStep();
  }

  private showStep(): void {
    this.deps.setStep(bootText(this.threads ? "splash.restoringWorkspace" : "splash.readingThreads"));
  }

  private stopTimer(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  private finish(): void {
    if (this.done) return;
    this.done = true;
    this.stopTimer();
    this.deps.leave();
    if (!this.deps.bornRunning && !reportedThisPage) {
      reportedThisPage = true;
      this.deps.report();
    }
  }
}

// The first loads of a workbench window, in the three groups the hand-over waits for. Each counts once
// it has answered, a failure included.
export interface WorkbenchLoads {
  threads: Array<() => Promise<unknown>>;
  context: Array<() => Promise<unknown>>;
  uiState: Array<() => Promise<unknown>>;
}

export function startWorkbenchLoads(loads: WorkbenchLoads, handOver: SplashHandOver): void {
  const settle = (group: Array<() => Promise<unknown>>, done: () => void) =>
    void Promise.allSettled(group.map((load) => load())).then(done);
  settle(loads.threads, () => handOver.threadsAnswered());
  settle(loads.context, () => handOver.contextAnswered());
  settle(loads.uiState, () => handOver.uiStateRestored());
}
