// The window context the frame keeps: which project this window shows and how many workbench
// windows are open. Asks overlap; only the answer of the latest ask is kept.
import { newestRead } from "../floor/newestRead";
import { text } from "../i18n";
import { ensureEventStream, errorText } from "../ipc";
import { Store } from "../state";
import { onWindowsChanged, windowContext, type WindowContext } from "./api";

/** @testOnly */
export interface FrameContext {
  projectId: string | null;
  // The worktree folder a window without a project shows (Open in New Window of a worktree).
  folder?: string;
  windows: number;
  ready: boolean;
  error: string | null;
}

const INITIAL_CONTEXT: FrameContext = { projectId: null, windows: 1, ready: false, error: null };

function contextFromAnswer(answer: unknown): FrameContext {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  return {
    projectId: typeof a.projectId === "string" ? a.projectId : null,
    ...(typeof a.folder === "string" && a.folder ? { folder: a.folder } : {}),
    windows: typeof a.windows === "number" && Number.isFinite(a.windows) ? a.windows : 1,
    ready: true,
    error: null,
  };
}

function contextFromFailure(error: unknown): FrameContext {
  return { projectId: null, windows: 1, ready: true, error: errorText(error) };
}

/** @testOnly */
export class ContextRefresher {
  private readonly read = newestRead();

  constructor(
    private readonly ask: () => Promise<WindowContext | unknown>,
    private readonly apply: (context: FrameContext) => void,
  ) {}

  refresh(): Promise<void> {
    const stands = this.read();
    return this.ask().then(
      (answer) => {
        if (stands()) this.apply(contextFromAnswer(answer));
      },
      (error: unknown) => {
        if (stands()) this.apply(contextFromFailure(error));
      },
    );
  }

  // Answers that arrive after this are dropped.
  dispose(): void {
    this.read();
  }
}

interface WindowState {
  context: FrameContext;
  // The title bar's problem button: the unreadable context, until the user clears it.
  problem: string | null;
}

export const windowState = new Store<WindowState>({ context: INITIAL_CONTEXT, problem: null });

// A browser tab on a label no window has joins the registry as its event stream opens, which may be
// after its first ask was answered (the window unknown), and the windows_changed of its joining may
// come before anyone here listens: a failed ask is asked again once the stream is live, and the
// shell has taken the window in by then.
function askOnceJoined(): Promise<WindowContext> {
  return windowContext().catch((error: unknown) =>
    ensureEventStream().then(windowContext, () => Promise.reject(error)),
  );
}

// Asks at once, on every windows_changed and on each of the other events given (the frame passes
// projects_changed, which the projects area above this one owns). Answers the teardown.
export function startWindowContext(...alsoOn: ((listener: () => void) => () => void)[]): () => void {
  const refresher = new ContextRefresher(askOnceJoined, (context) =>
    windowState.set({
      context,
      problem: context.error ? `${text("window.contextUnreadable")} (${context.error})` : null,
    }),
  );
  void refresher.refresh();
  const offs = [onWindowsChanged, ...alsoOn].map((on) => on(() => void refresher.refresh()));
  return () => {
    refresher.dispose();
    offs.forEach((off) => off());
  };
}

export function clearProblem(): void {
  windowState.update((s) => ({ ...s, problem: null }));
}
