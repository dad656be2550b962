export { ToolWindowFrame } from "./Frame";
export { setFrameScope, startFrameLayout } from "./store";
