// The machine load sample the status bar shows: the latest that changed one of its figures; none until
// the first arrives.
import { Store } from "../state";
import { onMachineLoad } from "./api";
import { sampleToShow, type MachineLoadSample } from "./load";

export const machineLoad = new Store<MachineLoadSample | null>(null);

export function startMachineLoad(): () => void {
  return onMachineLoad((sample) => {
    const shown = machineLoad.get();
    const next = sampleToShow(shown, sample);
    if (next !== shown) machineLoad.set(next);
  });
}
