// The latest machine load sample; none until the first arrives.
import { Store } from "../state";
import { onMachineLoad } from "./api";
import type { MachineLoadSample } from "./load";

export const machineLoad = new Store<MachineLoadSample | null>(null);

export function startMachineLoad(): () => void {
  return onMachineLoad((sample) => machineLoad.set(sample));
}
