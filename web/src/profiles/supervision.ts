// Supervision at start: a profile that threads use and whose watching, once installed, is missing a
// step, or is out of date, raises a sticky notice; its action asks before installing, and the notice goes once all is well.
import { logged, notifyWindow, withdrawFromWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store } from "../state";
import { waitingSetupCheck, waitingSetupRepair, type AgentProfile, type WaitingSetupStatus } from "./api";

interface InstallRequest {
  profile: AgentProfile;
  target: AgentProfile;
  paths: string[];
  from?: string;
}

// The install confirmation a notice's action opens.
export const supervisionConfirm = new Store<InstallRequest | null>(null);

const keyOf = (id: string) => `supervision:${id}`;
const hasMissing = (s: WaitingSetupStatus) => s.steps.some((step) => !step.satisfied && !step.foreign);
// Installed once and missing a step now: a set-up never installed is offered in the profile's dialog,
// not raised as one to repair.
/** @testOnly */
export const needsRepair = (s: WaitingSetupStatus) => hasMissing(s) && s.steps.some((step) => step.installed);
const pathsOf = (s: WaitingSetupStatus) => [...new Set(s.steps.map((step) => step.path))];

function dropNotice(id: string): void {
  const key = keyOf(id);
  withdrawFromWindow(key);
}

async function request(profile: AgentProfile, status: WaitingSetupStatus): Promise<void> {
  if (status.outdated) {
    const target = { ...profile, waitingSetup: status.outdated.current };
    const next = await waitingSetupCheck(target).catch(
      logged(`the waiting set-up of ${profile.id} could not be checked`, status),
    );
    supervisionConfirm.set({ profile, target, paths: pathsOf(next), from: status.outdated.profileName });
  } else supervisionConfirm.set({ profile, target: profile, paths: pathsOf(status) });
}

function raise(profile: AgentProfile, status: WaitingSetupStatus): void {
  const name = profile.name || profile.id;
  if (status.outdated)
    notifyWindow({
      level: "warning",
      sticky: true,
      key: keyOf(profile.id),
      title: text("supervision.notice.outdatedTitle", { name }),
      body: text("supervision.notice.outdatedBody", { from: status.outdated.profileName }),
      actions: [{ label: text("supervision.notice.update"), run: () => void request(profile, status) }],
    });
  else if (needsRepair(status))
    notifyWindow({
      level: "warning",
      sticky: true,
      key: keyOf(profile.id),
      title: text("supervision.notice.title", { name }),
      body: text("supervision.notice.body"),
      actions: [{ label: text("supervision.notice.repair"), run: () => void request(profile, status) }],
    });
}

export async function superviseProfiles(
  profiles: readonly AgentProfile[],
  usedIds: ReadonlySet<string>,
): Promise<void> {
  for (const p of profiles) {
    if (p.waitingSetup === undefined || !usedIds.has(p.id)) continue;
    const status = await waitingSetupCheck(p).catch(logged(`the waiting set-up of ${p.id} could not be checked`, null));
    if (status) raise(p, status);
  }
}

// Confirmed: repair, then drop the notice when nothing is missing or outdated, else say what is left.
export async function repairSupervised(req: InstallRequest): Promise<void> {
  const name = req.profile.name || req.profile.id;
  let detail: string;
  try {
    const { status } = await waitingSetupRepair(req.target);
    if (!hasMissing(status) && !status.outdated) return dropNotice(req.profile.id);
    const first = status.steps.find((s) => !s.satisfied && !s.foreign);
    detail = first
      ? first.describe
      : text("supervision.notice.outdatedBody", { from: status.outdated?.profileName ?? "" });
  } catch (e) {
    detail = errorText(e);
  }
  notifyWindow({
    level: "warning",
    sticky: true,
    key: keyOf(req.profile.id),
    title: text("supervision.notice.title", { name }),
    body: text("supervision.notice.failed", { detail }),
    actions: [{ label: text("supervision.notice.repair"), run: () => supervisionConfirm.set(req) }],
  });
}
