// emmet ships its types outside its package exports, so the two calls used here are declared.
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
  export default function expand(
    abbreviation: string,
    config?: { type?: "markup" | "stylesheet"; options?: Record<string, unknown> },
  ): string;
}
