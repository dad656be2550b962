// The base style sheet: tokens, the dark theme, the editor colour schemes; and the bundled faces.
import "./tokens.css";
import "./schemes.css";
import { addBundledFaces, EDITOR_FACES, PAGE_FACES } from "./faces";

const canAddFaces = () => typeof document !== "undefined" && typeof FontFace !== "undefined" && !!document.fonts;

// The faces of the page's own text: the entry gives them just before its first render (each given face
// has the page's style taken again, a frame's work while nothing is drawn yet).
export function addPageFaces(): void {
  if (canAddFaces()) addBundledFaces(document.fonts, PAGE_FACES);
}

// The editor's and the terminal's faces: the entry gives them once the first screen is committed,
// before any area's code can draw with them.
export function addEditorFaces(): void {
  if (canAddFaces()) addBundledFaces(document.fonts, EDITOR_FACES);
}
