// What the machine area puts in the workbench: the machine load on the status bar.
import { registerStatusItem } from "../floor/statusItems";
import { MachineLoadStatus } from "./MachineLoadStatus";

registerStatusItem({ id: "machine.load", side: "right", priority: 10, render: () => <MachineLoadStatus /> });
