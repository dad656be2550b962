// Texts of the actions over problems beside the Problems window's own.
export default {
  "editor.diagnostics.noneAtCaret": "No problems at the caret",
} satisfies Record<string, string>;
