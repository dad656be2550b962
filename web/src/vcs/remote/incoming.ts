// The background check for incoming commits: a quiet fetch of the current repository 20 seconds after
// the window starts, the repository changes, the setting changes or a folder's trust changes, then
// every 15 minutes. An untrusted repository is not fetched: the fetch would run its own programs.
import { dropped } from "../../floor/drops";
import { text } from "../../i18n";
import { isTrusted, trustedFolders, watchTrust } from "../../projects/trust";
import { consoleLine } from "../operation";
import { refreshVcs } from "../refresh";
import { vcsSettings } from "../settings/store";
import { vcsState } from "../state";
import { runRemote } from "./runner";

/** @testOnly */
export const FIRST_CHECK_MS = 20_000;
/** @testOnly */
export const CHECK_PERIOD_MS = 15 * 60_000;

type IncomingMode = "auto" | "always" | "never";

interface IncomingCheck {
  // Called when the repository or the setting changes: starts over.
  restart(mode: IncomingMode): void;
  stop(): void;
}

// `check` answers whether it failed (a busy back end is no failure); under "auto" a failure ends the
// checks until the next restart.
/** @testOnly */
export function incomingTimer(check: () => Promise<"ok" | "failed" | "skipped">): IncomingCheck {
  let first: ReturnType<typeof setTimeout> | null = null;
  let period: ReturnType<typeof setInterval> | null = null;
  let generation = 0;
  const clear = () => {
    if (first !== null) clearTimeout(first);
    if (period !== null) clearInterval(period);
    first = period = null;
  };
  return {
    restart(mode) {
      clear();
      const gen = ++generation;
      if (mode === "never") return;
      const tick = () => {
        void check().then((outcome) => {
          if (outcome === "failed" && mode === "auto" && gen === generation) clear();
        });
      };
      first = setTimeout(() => {
        first = null;
        tick();
        period = setInterval(tick, CHECK_PERIOD_MS);
      }, FIRST_CHECK_MS);
    },
    stop() {
      generation++;
      clear();
    },
  };
}

async function checkIncoming(): Promise<"ok" | "failed" | "skipped"> {
  const s = vcsState.get();
  if (!s.repo || !s.branch?.upstream || s.remoteBusy !== null || isTrusted(s.repo) !== true) return "skipped";
  const result = await runRemote({
    name: "fetch",
    tasks: [{ repo: s.repo, op: { op: "fetch", background: true } }],
    background: true,
  });
  if (result.busy) return "skipped";
  if (!result.ok) {
    if (result.failure) consoleLine("err", text("vcs.incoming.failed", { message: result.failure }));
    return "failed";
  }
  await refreshVcs().catch(dropped("the refresh after an update"));
  return "ok";
}

export function startIncomingCheck(): () => void {
  const timer = incomingTimer(checkIncoming);
  const stopTrust = watchTrust();
  let repo = vcsState.get().repo;
  let mode = vcsSettings.get()["git.incomingCheck"];
  timer.restart(mode);
  const stopState = vcsState.subscribe(() => {
    const now = vcsState.get().repo;
    if (now !== repo) {
      repo = now;
      timer.restart(mode);
    }
  });
  const stopSettings = vcsSettings.subscribe(() => {
    const now = vcsSettings.get()["git.incomingCheck"];
    if (now !== mode) {
      mode = now;
      timer.restart(mode);
    }
  });
  const stopTrusted = trustedFolders.subscribe(() => timer.restart(mode));
  return () => {
    stopTrust();
    stopTrusted();
    stopState();
    stopSettings();
    timer.stop();
  };
}
