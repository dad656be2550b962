// The base style sheet: tokens, the dark theme, the editor colour schemes; and the bundled faces.
import "./tokens.css";
import "./schemes.css";
import { addBundledFaces } from "./faces";

if (typeof document !== "undefined" && typeof FontFace !== "undefined" && document.fonts) {
  addBundledFaces(document.fonts);
}
