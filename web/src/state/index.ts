export { Store, useStore } from "./store";
export { browserStorage } from "./storage";
