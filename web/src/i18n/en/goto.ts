// Texts of Go to File and Go to Symbol.
export default {
  "goto.file.title": "Go to File",
  "goto.file.label": "File name or path",
  "goto.file.placeholder": "Type a few letters of the file",
  "goto.file.none": "No file matches.",
  "goto.file.results": "Matching files",
  "goto.symbol.title": "Go to Symbol",
  "goto.symbol.label": "Symbol name",
  "goto.symbol.placeholder": "Type a few letters of the symbol; Type::member narrows to a container",
  "goto.symbol.none": "No symbol matches.",
  "goto.symbol.results": "Matching symbols",
  "goto.searching": "Searching the index…",
  "goto.failed": "The index could not be searched: {error}",
};
