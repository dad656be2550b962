// Texts of the shared interface components.
export default (): Record<string, string> => ({
  "common.closeLower": "close",
  "common.close": "Close",
  "common.cancel": "Cancel",
  "common.rollbackLeft": "The rollback left this on disk:",
  "common.ok": "OK",
  "common.clear": "Clear",
  "common.browse": "Browse…",
  "common.add": "Add",
  "common.remove": "Remove",
  "message.copy": "Copy",
  "message.copied": "Copied",
  "message.copyFailed": "Couldn't copy",
  "dialog.width": "Dialog width",
  "dialog.height": "Dialog height",
  "dialog.size": "Dialog size",
});
