// Texts of the spell check in the editor: the typo's menu entry and its suggestions.
export default {
  "editor.spelling.changeTo": "Change to…",
  "editor.spelling.changeMenu": "Change '{word}' to",
  "editor.spelling.noSuggestions": "No suggestions",
  "editor.spelling.cannotSuggest": "The suggestions for '{word}' could not be found",
} satisfies Record<string, string>;
