// The server's list the panel shows, shared with the local tasks' publish action, which puts what it
// published first; and whether publishing is offered.
import { preferencesLoad } from "../settings/api";
import { Store } from "../state";
import type { Resident, ResidentList } from "./api";

export const residentList = new Store<ResidentList | null>(null);

export function putFirst(initiative: Resident): void {
  residentList.update((list) =>
    list?.items ? { ...list, items: [initiative, ...list.items.filter((r) => r.id !== initiative.id)] } : list,
  );
}

export function replaceResident(initiative: Resident): void {
  residentList.update((list) =>
    list?.items ? { ...list, items: list.items.map((r) => (r.id === initiative.id ? initiative : r)) } : list,
  );
}

export function dropResident(id: string): void {
  residentList.update((list) => (list?.items ? { ...list, items: list.items.filter((r) => r.id !== id) } : list));
}

// Whether the preferences hold what publishing needs: the server's address and a client token file.
export const publishReady = new Store<boolean>(false);

export function readPublishReady(): void {
  preferencesLoad().then(
    (p) =>
      publishReady.set(
        [p.stellwortUrl, p.stellwortClientTokenPath].every((v) => typeof v === "string" && v.trim() !== ""),
      ),
    () => publishReady.set(false),
  );
}
