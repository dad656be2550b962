// Texts of the editor index on the status bar.
export default (): Record<string, string> => ({
  "editor.index.building.one": "Index: building… 1 file",
  "editor.index.building.other": "Index: building… {n} files",
  "editor.index.ready.one": "Index: ready · 1 file",
  "editor.index.ready.other": "Index: ready · {n} files",
  "editor.status.widget.index": "Editor Index",
});
