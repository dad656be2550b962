// The base style sheet: tokens, the dark theme, the editor colour schemes and the bundled faces.
import "./tokens.css";
import "./schemes.css";
import "./fonts.css";
import cyrillicExt from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-cyrillic-ext-wght-normal.woff2?inline";

// The editor face's extended Cyrillic travels inside the sheet rather than as a file of its own.
const FACE_ID = "tk-font-editor-cyrillic-ext";
if (typeof document !== "undefined" && !document.getElementById(FACE_ID)) {
  const style = document.createElement("style");
  style.id = FACE_ID;
  style.textContent =
    '@font-face{font-family:"JetBrains Mono Variable";font-style:normal;font-display:swap;font-weight:100 800;' +
    `src:url(${cyrillicExt}) format("woff2-variations");` +
    "unicode-range:U+0460-052F,U+1C80-1C8A,U+20B4,U+2DE0-2DFF,U+A640-A69F,U+FE2E-FE2F}";
  document.head.appendChild(style);
}
