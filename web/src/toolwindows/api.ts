// What other areas use of the tool-window frame: show, hide and ask about a window by id.
export { hideToolWindow, isToolWindowVisible, showToolWindow } from "../floor/toolWindows";
export { toolWindowOps } from "./store";
export { ToolWindowFrame } from "./Frame";
export { setFrameScope, startFrameLayout } from "./store";
