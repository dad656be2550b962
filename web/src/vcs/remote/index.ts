// Fetch, update, pull and push, the remotes manager and git's credential questions. Every network
// operation of the window runs through here, one at a time.
import type { ReactElement } from "react";

export interface PushRequest {
  repo?: string;
  // Another local branch than the current one.
  branch?: string;
  // Push only up to this commit.
  revision?: string;
}

// The dialogs, the credential prompt and the incoming-commit check of the window; mounted once.
export function RemoteHost(): ReactElement | null {
  return null;
}

export async function fetchAll(): Promise<void> {}

export function openUpdateProject(): void {}

export function openPullDialog(): void {}

export function openPushDialog(_request: PushRequest = {}): void {}

export function openRemotesManager(): void {}

export async function updateBranch(_repo: string, _branch: string): Promise<void> {}

export async function deleteRemoteBranch(_repo: string, _branch: string): Promise<void> {}

export async function pullFrom(_repo: string, _remote: string, _branch: string, _rebase: boolean): Promise<void> {}
