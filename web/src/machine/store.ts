// The machine load sample the status bar shows: the latest that changed one of its figures; none until
// the first arrives.
import { Store } from "../state";
import { onMachineLoad } from "./api";
import { sampleToShow, type MachineLoadSample } from "./load";

export const machineLoad = new Store<MachineLoadSample | null>(null);

export function startMachineLoad(): () => void {
  // The store keeps a sample given back as it is, so the item draws nothing for it.
  return onMachineLoad((sample) => machineLoad.update((shown) => sampleToShow(shown, sample)));
}
