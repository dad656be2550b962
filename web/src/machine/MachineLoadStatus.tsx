// The status bar's machine load item.
import { text } from "../i18n";
import { useStore } from "../state";
import { machineLoadParams } from "./load";
import { machineLoad } from "./store";

export function MachineLoadStatus() {
  const load = useStore(machineLoad);
  return (
    <span
      className="frame-status-item frame-machine-load"
      aria-label={text("statusBar.machineLoad")}
      data-machine-load=""
    >
      {load ? text("statusBar.machineLoadValue", machineLoadParams(load)) : text("statusBar.machineLoadPending")}
    </span>
  );
}
