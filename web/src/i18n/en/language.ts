// The language section of the view settings.
export default (): Record<string, string> => ({
  "language.title": "Language",
  "language.hint":
    "The application ships in English (US). Every other language is a plugin: download it and drop the file in the folder below.",
  "language.label": "Language",
  "language.broken": "{id} — cannot be read: {problem}",
  "language.dropThemHere": "Language packs go here:",
  "language.restore": "Restore the Shipped Pack",
  "language.packNotLoaded": "The language pack {id} could not be loaded",
  "language.listUnreadable": "The language packs could not be listed",
  "language.choiceUnreadable": "The chosen language could not be read",
});
