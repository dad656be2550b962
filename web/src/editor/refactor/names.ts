// The name a refactoring or a template writes for a new binding: its guess, unless something already
// binds that name where the binding goes or where it replaces code; then the guess with the smallest
// number appended that nothing binds there. Writing a bound name would shadow it, or be shadowed,
// and change what the code does.
import { orAbsent } from "../../floor/drops";
import { syntaxIdentifiers, type SyntaxPos, type SyntaxRange } from "./api";

/** @testOnly */
export interface NamedOccurrence {
  range: SyntaxRange;
  role: string;
  kind?: string;
  // The scope of the binding it defines or resolves to; absent when the file binds it nowhere.
  scope?: SyntaxRange;
}

const before = (a: SyntaxPos, b: SyntaxPos) => a.line < b.line || (a.line === b.line && a.col <= b.col);
const holds = (r: SyntaxRange, p: SyntaxPos) => before(r.start, p) && before(p, r.end);

// A member's name (after a dot, or declaring a field) lives in its type, not in a scope.
const MEMBER_KINDS = new Set(["property_identifier", "field_identifier"]);

// Whether the occurrences of a name say it may be bound at one of `places`. Only a binding whose
// scope is known and holds none of them leaves the name free: a name without a scope is bound
// outside the file (an import, a global, a built-in), and one the tree has no scopes for (role
// "name") may be anything; a member's name is none of these.
function boundAt(occurrences: readonly NamedOccurrence[], places: readonly SyntaxPos[]): boolean {
  return occurrences.some(
    (o) =>
      !MEMBER_KINDS.has(o.kind ?? "") &&
      ((o.role !== "definition" && o.role !== "reference") || !o.scope || places.some((p) => holds(o.scope!, p))),
  );
}

// Whether an identifier of `text` spells `name`: a cheap first look, true for words in comments and
// strings too.
function spelled(text: string, name: string): boolean {
  const word = name.replace(/[$]/g, "\\$");
  return new RegExp(`(?<![\\p{L}\\p{N}_$])${word}(?![\\p{L}\\p{N}_$])`, "u").test(text);
}

// Past this many names asked of the tree, only names the file does not spell are taken.
const ASKED_LIMIT = 32;
const TRIED_LIMIT = 10_000;

export interface NamePlace {
  // The open document whose syntax tree is asked; null where there is none.
  doc: number | null;
  text: string;
  // Where the binding goes and every place it replaces.
  places: SyntaxPos[];
  // Names already chosen for other bindings of the same edit.
  taken?: ReadonlySet<string>;
}

const numbered = (guess: string, n: number) => (n === 0 ? guess : `${guess}${n}`);

// `guess`, or `guess` with the smallest number appended, that no word of the file spells: for where
// the tree cannot say.
export function unspelledName(guess: string, text: string, taken: ReadonlySet<string> = new Set()): string {
  for (let n = 0; n < TRIED_LIMIT; n++) {
    const name = numbered(guess, n);
    if (!taken.has(name) && !spelled(text, name)) return name;
  }
  return numbered(guess, TRIED_LIMIT);
}

// What the tree says of a name's occurrences; null when it cannot say.
type Occurrences = (name: string) => Promise<readonly NamedOccurrence[] | null>;

// `guess`, or `guess` with the smallest number appended, that nothing binds at the places as
// `lookup` tells; where it cannot say (none, no scopes, too many asked), one that no word of the file
// spells.
/** @testOnly */
export async function chooseName(
  guess: string,
  at: Omit<NamePlace, "doc">,
  lookup: Occurrences | null,
): Promise<string> {
  if (lookup === null) return unspelledName(guess, at.text, at.taken);
  for (let n = 0; n < ASKED_LIMIT; n++) {
    const name = numbered(guess, n);
    if (at.taken?.has(name)) continue;
    if (!spelled(at.text, name)) return name;
    const found = await lookup(name);
    if (found && !boundAt(found, at.places)) return name;
  }
  return unspelledName(guess, at.text, at.taken);
}

// The same, the document's syntax tree asked.
export function freeName(guess: string, at: NamePlace): Promise<string> {
  const doc = at.doc;
  return chooseName(guess, at, doc === null ? null : (name) => syntaxIdentifiers(doc, name).catch(orAbsent(null)));
}
