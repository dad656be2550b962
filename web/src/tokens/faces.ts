// The bundled faces, given to the document's font set rather than written as @font-face rules. WebKit
// takes every @font-face rule of the page again each time its style sheets change (a terminal's or
// an editor's sheet added or removed) and makes each face's fonts anew, and a variable face's fonts
// each with a text shaper of their own that nothing frees while the page lives: about 1 MiB of the
// web process for every thread opened. Faces of the font set are not tied to a sheet, so they and
// their fonts are made once. Nothing is fetched at run time; fallback text shows first.
import interLatin from "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?url";
import jetbrainsCyrillicExt from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-cyrillic-ext-wght-normal.woff2?inline";
import jetbrainsCyrillic from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-cyrillic-wght-normal.woff2?url";
import jetbrainsGreek from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-greek-wght-normal.woff2?url";
import jetbrainsLatinExt from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-ext-wght-normal.woff2?url";
import jetbrainsLatin from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2?url";
import jetbrainsVietnamese from "@fontsource-variable/jetbrains-mono/files/jetbrains-mono-vietnamese-wght-normal.woff2?url";
import plexMono400 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2?url";
import plexMono500 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-500-normal.woff2?url";

interface BundledFace {
  family: string;
  url: string;
  format: "woff2" | "woff2-variations";
  weight: string;
  unicodeRange?: string;
}

const INTER = "Inter Variable";
const PLEX_MONO = "IBM Plex Mono";
const JETBRAINS_MONO = "JetBrains Mono Variable";
const JETBRAINS_WEIGHTS = "100 800";

/** @testOnly */
export const BUNDLED_FACES: readonly BundledFace[] = [
  { family: INTER, url: interLatin, format: "woff2-variations", weight: "100 900" },
  { family: PLEX_MONO, url: plexMono400, format: "woff2", weight: "400" },
  { family: PLEX_MONO, url: plexMono500, format: "woff2", weight: "500" },
  {
    family: JETBRAINS_MONO,
    url: jetbrainsLatin,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange:
      "U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, " +
      "U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD",
  },
  {
    family: JETBRAINS_MONO,
    url: jetbrainsLatinExt,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange:
      "U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, U+1D00-1DBF, " +
      "U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF",
  },
  {
    family: JETBRAINS_MONO,
    url: jetbrainsCyrillic,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange: "U+0301, U+0400-045F, U+0490-0491, U+04B0-04B1, U+2116",
  },
  // The extended Cyrillic travels inside the page's code rather than as a file of its own.
  {
    family: JETBRAINS_MONO,
    url: jetbrainsCyrillicExt,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange: "U+0460-052F, U+1C80-1C8A, U+20B4, U+2DE0-2DFF, U+A640-A69F, U+FE2E-FE2F",
  },
  {
    family: JETBRAINS_MONO,
    url: jetbrainsGreek,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange: "U+0370-0377, U+037A-037F, U+0384-038A, U+038C, U+038E-03A1, U+03A3-03FF",
  },
  {
    family: JETBRAINS_MONO,
    url: jetbrainsVietnamese,
    format: "woff2-variations",
    weight: JETBRAINS_WEIGHTS,
    unicodeRange:
      "U+0102-0103, U+0110-0111, U+0128-0129, U+0168-0169, U+01A0-01A1, U+01AF-01B0, U+0300-0301, U+0303-0304, " +
      "U+0308-0309, U+0323, U+0329, U+1EA0-1EF9, U+20AB",
  },
];

// The faces of the page's own text (the sans and the mono of the tokens), apart from the editor's and
// the terminal's six, which no first screen draws.
export const PAGE_FACES: readonly BundledFace[] = BUNDLED_FACES.filter((face) => face.family !== JETBRAINS_MONO);
export const EDITOR_FACES: readonly BundledFace[] = BUNDLED_FACES.filter((face) => face.family === JETBRAINS_MONO);

// Each face once per font set, so a second call (a page's module loaded again) adds nothing.
const added = new WeakMap<FontFaceSet, Set<BundledFace>>();

export function addBundledFaces(fonts: FontFaceSet, faces: readonly BundledFace[] = BUNDLED_FACES): void {
  let set = added.get(fonts);
  if (!set) added.set(fonts, (set = new Set()));
  for (const face of faces) {
    if (set.has(face)) continue;
    set.add(face);
    fonts.add(
      new FontFace(face.family, `url(${JSON.stringify(face.url)}) format("${face.format}")`, {
        style: "normal",
        weight: face.weight,
        display: "swap",
        ...(face.unicodeRange ? { unicodeRange: face.unicodeRange } : {}),
      }),
    );
  }
}
