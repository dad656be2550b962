// Texts of the actions over problems beside the Problems window's own.
export default {
  "editor.diagnostics.noneAtCaret": "No problems at the caret",
  "editor.fileReferences.missing": "Cannot resolve the file '{path}'.",
  "editor.problems.autoscroll": "Autoscroll to Source",
  "editor.problems.jump": "Jump to Source",
  "editor.problems.copy": "Copy Problem Description",
} satisfies Record<string, string>;
