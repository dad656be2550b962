export * from "./viewSettings";
export * from "./store";
export * from "./pluginTheme";
