// The machine area's events: the load samples the back end sends every few seconds.
import { subscribe, type UnlistenFn } from "../ipc";
import { validSample, type MachineLoadSample } from "./load";

// Valid samples only; one that is not is dropped.
export function onMachineLoad(handler: (sample: MachineLoadSample) => void): UnlistenFn {
  return subscribe("machine_load", (record) => {
    const sample = validSample(record.payload);
    if (sample) handler(sample);
  });
}
