// An install's progress as its channel messages make it: the shown line, the download's size, and
// the error prepared for the user. The tools page and the editor's notices show it alike.
import type { InstallEvent } from "./api";

const MB = 1_048_576;
const megabytes = (bytes: number) => (bytes / MB).toFixed(1);

export interface InstallState {
  tool: string | null;
  line: string | null;
  progress: { received: number; total?: number } | null;
  error: string | null;
  failed: string | null;
  cancelled: string | null;
}

export const NO_INSTALL: InstallState = {
  tool: null,
  line: null,
  progress: null,
  error: null,
  failed: null,
  cancelled: null,
};

export const installStarted = (tool: string): InstallState => ({ ...NO_INSTALL, tool });

interface InstallTexts {
  network(tool: string): string;
  failed(tool: string, message: string): string;
}

// One channel message laid on the state: the shown line, the progress and the prepared error.
export function installEvent(state: InstallState, event: InstallEvent, texts: InstallTexts): InstallState {
  const tool = state.tool ?? "";
  switch (event.event) {
    case "output":
      return { ...state, line: event.line };
    case "step":
      return { ...state, line: event.detail, progress: event.stage === "download" ? state.progress : null };
    case "progress":
      return { ...state, progress: { received: event.received, total: event.total } };
    case "failed":
      return {
        ...state,
        error: event.networkUnavailable ? texts.network(tool) : texts.failed(tool, event.message),
      };
    case "cancelled":
      return { ...state, cancelled: tool };
    default:
      return state;
  }
}

interface ProgressTexts {
  progress(received: string, total: string): string;
  progressUnknown(received: string): string;
  working(tool: string): string;
}

export function progressText(state: InstallState, texts: ProgressTexts): string {
  const p = state.progress;
  if (p)
    return p.total !== undefined && p.total !== null
      ? texts.progress(megabytes(p.received), megabytes(p.total))
      : texts.progressUnknown(megabytes(p.received));
  return state.line ?? texts.working(state.tool ?? "");
}
