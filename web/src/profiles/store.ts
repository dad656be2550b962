// The launch profiles the main window offers (New Thread, Restart) and names (the session bar).
import { errorText } from "../ipc";
import { Store } from "../state";
import { profilesList, type AgentProfile } from "./api";

interface ProfilesState {
  list: AgentProfile[];
  error: string | null;
}

export const profilesState = new Store<ProfilesState>({ list: [], error: null });

export function reloadProfiles(): Promise<void> {
  return profilesList().then(
    (list) => profilesState.set({ list, error: null }),
    (e: unknown) => profilesState.update((s) => ({ ...s, error: errorText(e) })),
  );
}

// The Agent Profiles dialog: open, and which profile it shows first (true: the first one). Here rather
// than with the dialog, whose script comes with its first opening.
export const profilesDialogOpen = new Store<boolean | { profileId: string }>(false);

export function openProfilesDialog(profileId: string): void {
  profilesDialogOpen.set({ profileId });
}
