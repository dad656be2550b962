// What the main window does with its threads' sessions: the terminals it keeps, the one start queue,
// what it makes of each terminal's reports, restarting and stopping.
import { notifyWindow, showMessage, withdrawFromWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import { sessionKill, sessionRestart } from "./api";
import {
  consumeStoppedAtLoad,
  forgetStatus,
  isStopped,
  refreshRequests,
  sessionMarks,
  setFlag,
  setLaunchProfile,
  setNotice,
  setRunning,
} from "./marks";
import { markRestartCut } from "./requests";
import { StartQueue } from "./startQueue";
import type { AgentTerminal, TerminalReports } from "./terminal";
import { bootstrapReports } from "../governance/bootstrapController";

export const startQueue = new StartQueue();
export const terminals = new Map<string, AgentTerminal>();

// Stops asked for while the session was launching, done once it launched.
const stopAfterLaunch = new Set<string>();

const LAUNCH_NOTICE_KINDS = new Set(["profileNotFound", "profileInvalid", "threadNotFound", "noHomeDir"]);

export const terminalReports: TerminalReports = {
  launching: (id, on) => setFlag("launching", id, on),
  launched: (id, message) => {
    bootstrapReports.launched(id, message);
    if (message === null) {
      setFlag("live", id, true);
      setFlag("withoutSession", id, false);
      setNotice("launchNotice", id, null);
      setLaunchProfile(id, null);
      refreshRequests(id);
      if (stopAfterLaunch.delete(id)) void stopNow(id);
    } else {
      stopAfterLaunch.delete(id);
      setFlag("withoutSession", id, true);
      setNotice("launchNotice", id, message);
    }
  },
  alive: (id) => {
    if (sessionMarks.get().launchNotice[id] === undefined) setFlag("withoutSession", id, false);
  },
  exited: (id, code) => {
    setFlag("withoutSession", id, true);
    setRunning(id, null);
    forgetStatus(id);
    // About the thread whose session ended, which may not be the one shown; its next end replaces it.
    notifyWindow({
      key: endKey(id),
      level: "info",
      title: code === null ? text("session.ended") : text("session.endedWithCode", { code }),
      about: { scope: id },
    });
  },
  launchFailed: (id, message) => {
    bootstrapReports.launched(id, message);
    setFlag("withoutSession", id, true);
    setNotice("launchNotice", id, message);
  },
  skipped: (id) => setFlag("withoutSession", id, true),
  error: (message) => showMessage(message),
  stoppedAtLoad: (id) => consumeStoppedAtLoad(id),
  running: (id) => sessionMarks.get().running[id] !== undefined,
  launchRefused: (id, profileId) => setLaunchProfile(id, profileId),
};

// The key of a thread's session's end on the message line: a restart takes it back.
function endKey(id: string): string {
  return `session.end:${id}`;
}

export function hasSession(id: string): boolean {
  return !isStopped(sessionMarks.get(), id);
}

export async function restartSession(id: string, profileId: string): Promise<void> {
  const terminal = terminals.get(id);
  setFlag("launching", id, true);
  terminal?.expectOutput();
  try {
    await sessionRestart(id, profileId, terminal ? terminal.size() : null);
    terminal?.follow();
    terminal?.focusUnlessTyping();
    markRestartCut(id);
    setNotice("launchNotice", id, null);
    setNotice("stopNotice", id, null);
    withdrawFromWindow(endKey(id));
    setFlag("withoutSession", id, false);
    setFlag("absent", id, false);
    setFlag("live", id, true);
    setLaunchProfile(id, null);
    // The header names the profile the session runs now.
    setRunning(id, profileId);
    forgetStatus(id);
    terminal?.startSettled();
  } catch (e) {
    terminal?.startSettled();
    if (LAUNCH_NOTICE_KINDS.has(errorKind(e) ?? "")) {
      setNotice("launchNotice", id, errorText(e));
      if (errorKind(e) === "profileInvalid") {
        const refused = errorData(e)["0"];
        setLaunchProfile(id, typeof refused === "string" ? refused : profileId);
      }
    } else {
      setFlag("withoutSession", id, true);
      setNotice("stopNotice", id, errorText(e));
    }
  } finally {
    setFlag("launching", id, false);
  }
}

async function stopNow(id: string): Promise<void> {
  setNotice("stopNotice", id, null);
  try {
    await sessionKill(id);
  } catch (e) {
    if (errorKind(e) !== "sessionNotFound") setNotice("stopNotice", id, errorText(e));
  }
}

// Stops the session; one still launching is stopped as soon as it launched.
export function stopSession(id: string): Promise<void> {
  if (sessionMarks.get().launching[id]) {
    stopAfterLaunch.add(id);
    return Promise.resolve();
  }
  return stopNow(id);
}
