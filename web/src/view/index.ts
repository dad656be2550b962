export * from "./viewSettings";
export * from "./store";
