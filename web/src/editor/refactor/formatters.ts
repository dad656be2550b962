// Formatters other areas contribute (a plugin's, for its language): Reformat Code, format on save
// and generated code use the one registered for the document's language before the server or
// prettier. The latest registration for a language wins; unregistering brings back the one before.
import type { WireChange } from "../changes";

interface FormatRequest {
  text: string;
  // Offsets into `text`; absent: the whole document.
  range?: { from: number; to: number };
  options: { tabSize: number; insertSpaces: boolean };
}

// The changes against the text sent, and whether only the range was formatted; null: this formatter
// does not take the request, and the others are asked.
export interface ContributedAnswer {
  changes: WireChange[];
  ranged: boolean;
}

interface ContributedFormatter {
  id: string;
  languages: readonly string[];
  format(request: FormatRequest): Promise<ContributedAnswer | null>;
}

const formatters: ContributedFormatter[] = [];

export function contributedFormatter(language: string): ContributedFormatter | null {
  for (let i = formatters.length - 1; i >= 0; i--) if (formatters[i].languages.includes(language)) return formatters[i];
  return null;
}
