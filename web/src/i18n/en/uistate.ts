// Texts of the window's stored UI state.
export default (): Record<string, string> => ({
  "uiState.notRestored": "The window layout could not be restored",
  "uiState.notSaved": "The window layout could not be saved",
});
