// The window's bootstrap controller: claims each pending project this window shows, makes its
// bootstrap thread the active one, and follows its session until the prompt is delivered.
import { logged, reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind } from "../ipc";
import { profilesList } from "../profiles/api";
import { projectsState } from "../projects/store";
import { putThread, reloadThreads } from "../threads/store";
import { windowState } from "../windows/context";
import { deliverThreadPrompt, onSessionExitOf, onSessionOutputOf, projectBootstrapClaim } from "./api";
import { BOOTSTRAP_PROMPT, BootstrapTracker } from "./bootstrap";

export function deliverBootstrapPrompt(threadId: string): void {
  deliverThreadPrompt(threadId, BOOTSTRAP_PROMPT).catch((e: unknown) => {
    // The delivery brake holds it back: Send Again is there for that.
    if (errorKind(e) !== "deliveryHeld") reportFailure(text("bootstrap.name"), e);
  });
}

export const bootstraps = new BootstrapTracker(deliverBootstrapPrompt);

// What the session view says of a session's launch and end.
export const bootstrapReports = {
  launched: (threadId: string, failure: string | null) => bootstraps.launched(threadId, failure),
  exited: (threadId: string, code: number | null) => bootstraps.exited(threadId, code),
};

// Projects this window has claimed, or tried to.
const handled = new Set<string>();
let claiming = false;

async function claimPending(): Promise<void> {
  if (claiming) return;
  const mine = windowState.get().context.projectId;
  const pending = projectsState
    .get()
    .listed.filter((p) => p.bootstrap === "pending" && p.id === mine && !handled.has(p.id));
  if (pending.length === 0) return;
  claiming = true;
  try {
    const profiles = await profilesList().catch(logged("the profiles could not be listed", []));
    for (const project of pending) {
      const own = (project as { agentProfileId?: unknown }).agentProfileId;
      const profile = typeof own === "string" && own !== "" ? own : profiles[0]?.id;
      // No profile at all: tried again when the project list changes.
      if (!profile) continue;
      handled.add(project.id);
      try {
        const thread = await projectBootstrapClaim(project.id, profile);
        // Another window has it: its thread shows here once the list is read again.
        if (!thread) {
          reloadThreads();
          continue;
        }
        bootstraps.track(thread.id, project.id);
        putThread(thread, true);
      } catch (e) {
        reportFailure(text("bootstrap.name"), e);
      }
    }
  } finally {
    claiming = false;
  }
}

export function startBootstraps(): () => void {
  const offs = [
    projectsState.subscribe(() => void claimPending()),
    windowState.subscribe(() => void claimPending()),
    onSessionOutputOf((id) => bootstraps.output(id)),
    onSessionExitOf((id, code) => bootstraps.exited(id, code)),
  ];
  void claimPending();
  return () => offs.forEach((off) => off());
}
