export * from "./viewSettings";
export * from "./store";
export * from "./uiState";
export * from "./pluginTheme";
