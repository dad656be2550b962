export { Store, useStore } from "./store";
