// What the page says about the governance engine: the status bar's offer and the note an installation's
// result gets. Pure, so both are tested without a back end.
import type { EngineStatus, InstallPlan, InstallResult } from "./api";

// What the page takes when the status cannot be read.
export const UNKNOWN_STATUS: EngineStatus = {
  available: false,
  state: "missing",
  version: null,
  minimum: "0.3.0",
  path: null,
  testAvailable: false,
  testMinimum: "0.14.0",
};

export type Say = (key: string, params?: Record<string, string | number>) => string;

interface EngineOffer {
  text: string;
  action: string | null;
  label: string;
}

// The status bar's offer, or null when the engine is usable and nothing installs.
export function engineOffer(status: EngineStatus, installing: boolean, say: Say): EngineOffer | null {
  let text: string;
  let action: string | null;
  if (installing) {
    text = say("engine.installing");
    action = null;
  } else if (status.state === "usable") return null;
  else if (status.state === "missing") {
    text = say("engine.missing");
    action = say("engine.install");
  } else {
    text =
      status.version === null
        ? say("engine.unreadable")
        : say("engine.outdated", { found: status.version, minimum: status.minimum });
    action = say("engine.update");
  }
  return { text, action, label: action ? `${text}: ${action}` : text };
}

interface ResultNote {
  tone: "success" | "warning" | "error" | null;
  text: string;
  showOutput: boolean;
  // After a refused permission: the retry as administrator where the system can elevate (the
  // Windows prompt), else the user-prefix hint.
  adminRetry: boolean;
  userPrefixHint: boolean;
  closes: boolean;
}

function isWindows(userAgent: string): boolean {
  return /windows/i.test(userAgent);
}

export function resultNote(result: InstallResult, userAgent: string, say: Say): ResultNote {
  const note = (tone: ResultNote["tone"], text: string, more: Partial<ResultNote> = {}): ResultNote => ({
    tone,
    text,
    showOutput: true,
    adminRetry: false,
    userPrefixHint: false,
    closes: false,
    ...more,
  });
  if (result.cancelled) return note(null, "", { showOutput: false });
  if (result.exitCode === 0) {
    const status = result.status;
    if (status.state === "usable")
      return note("success", say("engine.installed", { version: status.version ?? "?" }), {
        showOutput: false,
        closes: true,
      });
    if (status.state === "outdated")
      return note("warning", say("engine.latestTooOld", { found: status.version ?? "?", minimum: status.minimum }));
    if (result.installedAt === null) return note("warning", say("engine.notOnPathUnknown"));
    if (isWindows(userAgent)) return note("warning", say("engine.notOnPathWindows", { path: result.installedAt }));
    return note("warning", say("engine.notOnPath", { path: result.installedAt }));
  }
  // Only Windows has an elevation prompt the back end can go through; elsewhere a permission failure
  // says how to install without privileges.
  const elevates = isWindows(userAgent);
  return note("error", say("engine.failed", { code: result.exitCode ?? "?" }), {
    adminRetry: result.permissionDenied && elevates,
    userPrefixHint: result.permissionDenied && !elevates,
  });
}

// "install" for a missing engine, else "update": the plan's state first, then the status's.
export function installsFresh(plan: InstallPlan | null, status: EngineStatus): boolean {
  return (plan?.state ?? status.state) === "missing";
}
