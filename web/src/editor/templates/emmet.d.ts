// emmet ships its types outside its package exports, so the calls used here are declared.
declare module "emmet" {
  export interface ExtractedAbbreviation {
    abbreviation: string;
    start: number;
    end: number;
  }
  export function extract(
    line: string,
    pos?: number,
    options?: { type?: "markup" | "stylesheet"; lookAhead?: boolean },
  ): ExtractedAbbreviation | undefined;
  export interface AbbreviationAttribute {
    name?: string;
    value?: unknown[];
  }
  export interface AbbreviationNode {
    name?: string;
    attributes?: AbbreviationAttribute[];
    children: AbbreviationNode[];
    repeat?: unknown;
  }
  export function markupAbbreviation(abbreviation: string): { children: AbbreviationNode[] };
  export default function expand(
    abbreviation: string,
    config?: { type?: "markup" | "stylesheet"; options?: Record<string, unknown> },
  ): string;
}
