// Texts of Go to File and Go to Symbol.
export default (): Record<string, string> => ({
  "goto.symbol.title": "Go to Symbol",
  "goto.symbol.label": "Symbol name",
  "goto.symbol.placeholder": "Type a few letters of the symbol; Type::member narrows to a container",
  "goto.symbol.none": "No symbol matches.",
  "goto.symbol.results": "Matching symbols",
  "goto.searching": "Searching the index…",
  "goto.failed": "The index could not be searched: {error}",
});
