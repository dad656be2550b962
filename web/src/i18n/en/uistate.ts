// Texts of the window's stored UI state.
export default {
  "uiState.notRestored": "The window layout could not be restored",
  "uiState.notSaved": "The window layout could not be saved",
} satisfies Record<string, string>;
