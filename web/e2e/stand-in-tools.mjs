// The stand-ins of outside programs the browser suites put on the server's PATH (the maker's tool
// `quorrel`, GitHub's `gh`): each notes every call, then refuses a command line in a form its program
// does not take as that program does (tests/support/stand_ins/forms, the table the back end's suites
// share: quorrel's usage error and exit code 2, gh's `unknown command "x" for "gh"` and exit code 1),
// and only then runs the suite's own script, which answers the forms that pass.
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const FORMS = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "support", "stand_ins", "forms");
const CHECKS = { quorrel: "quorrel_check_form", gh: "gh_check_form" };

const answersOf = (bin) => join(bin, ".answers");

// Writes the stand-in `name` into `bin`, with the suite's script `answer` beside it in bin/.answers.
export async function writeStandIn(bin, name, answer) {
  if (!CHECKS[name]) throw new Error(`no forms for ${name}`);
  const answers = answersOf(bin);
  await mkdir(answers, { recursive: true });
  const script = join(answers, name);
  await writeFile(script, answer);
  await chmod(script, 0o755);
  await writeFile(
    join(bin, name),
    `#!/bin/sh
printf '%s\\n' "$*" >> '${join(answers, `${name}.calls`)}'
. '${FORMS}'
${CHECKS[name]} "$@"
exec '${script}' "$@"
`,
  );
  await chmod(join(bin, name), 0o755);
}

// The stand-in's calls so far, refused ones too, each its arguments joined by spaces, in order.
export async function standInCalls(bin, name) {
  const text = await readFile(join(answersOf(bin), `${name}.calls`), "utf8").catch(() => "");
  return text.split("\n").filter((line) => line !== "");
}
