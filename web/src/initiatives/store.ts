// Whether the initiatives window shows.
import { Store } from "../state";

export const initiativesShown = new Store<boolean>(false);

export function toggleInitiatives(): void {
  initiativesShown.set(!initiativesShown.get());
}
