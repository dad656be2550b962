#!/usr/bin/env node
// Writes the program's man page from its own `--help` text, so the two never differ: the usage lines
// become the synopsis, the paragraphs the description, each "  --option  text" block an entry of
// the options, and a line ending in ":" above a block a subsection of them.
//   man_page.mjs <program> <version> <one-line summary> <output file>
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { basename } from "node:path";

const [program, version, summary, output] = process.argv.slice(2);
if (!program || !version || !summary || !output) {
  console.error("usage: man_page.mjs <program> <version> <one-line summary> <output file>");
  process.exit(2);
}
const name = basename(program);
const run = spawnSync(program, ["--help"], { encoding: "utf8", timeout: 30_000 });
if (run.status !== 0 || !run.stdout) {
  console.error(`man_page.mjs: ${program} --help failed (${run.error ?? `status ${run.status}`}): ${run.stderr}`);
  process.exit(1);
}

// Text as roff shows it: backslashes kept, every hyphen a minus (options copy as typed), and a line
// that would start with a control character kept as text.
const escape = (text) => text.replace(/\\/g, "\\e").replace(/-/g, "\\-");
const textLine = (text) => (/^[.']/.test(text) ? `\\&${text}` : text);
// Option names bold and their arguments in italics: "--port N" -> \fB\-\-port\fR \fIN\fR.
const term = (text) =>
  text
    .split(/(\s+|[[\]|,])/)
    .map((word) => {
      if (word.startsWith("-") || word === name) return `\\fB${escape(word)}\\fR`;
      if (/^[A-Z][A-Z_]*$/.test(word)) return `\\fI${escape(word)}\\fR`;
      return escape(word);
    })
    .join("");

const lines = run.stdout.replace(/\n+$/, "").split("\n");
const synopsis = [];
const description = [];
const options = [];
let i = 0;
for (; i < lines.length; ++i) {
  const usage = /^(?:Usage:)?\s+(\S.*)$/.exec(lines[i]);
  if (!(i === 0 ? lines[i].startsWith("Usage:") : usage)) break;
  synopsis.push(lines[i].replace(/^Usage:/, "").trim());
}
if (synopsis.length === 0) {
  console.error(`man_page.mjs: ${program} --help does not start with "Usage:"`);
  process.exit(1);
}
let paragraph = [];
const endParagraph = () => {
  if (paragraph.length) description.push(paragraph.join(" "));
  paragraph = [];
};
for (; i < lines.length; ++i) {
  const line = lines[i];
  const option = /^ {1,4}(-\S*(?: [^\s-]\S*)?)\s{2,}(\S.*)$/.exec(line);
  if (option) {
    endParagraph();
    options.push({ term: option[1], text: [option[2]] });
  } else if (/^\s{5,}\S/.test(line) && options.length && !paragraph.length) {
    options.at(-1).text.push(line.trim());
  } else if (line.trim() === "") {
    endParagraph();
  } else if (line.endsWith(":") && /^\s*-/.test(lines[i + 1] ?? "")) {
    endParagraph();
    options.push({ heading: line.slice(0, -1) });
  } else {
    paragraph.push(line.trim());
  }
}
endParagraph();

const page = [
  `.TH ${name.toUpperCase()} 1 "" "${name} ${escape(version)}" "User Commands"`,
  ".SH NAME",
  `${escape(name)} \\- ${escape(summary)}`,
  ".SH SYNOPSIS",
  synopsis.map((usage) => textLine(term(usage))).join("\n.br\n"),
  ".SH DESCRIPTION",
  description.map((text) => textLine(escape(text))).join("\n.PP\n"),
];
if (options.length) {
  page.push(".SH OPTIONS");
  for (const entry of options) {
    if (entry.heading) page.push(".SS", textLine(escape(entry.heading)));
    else page.push(".TP", textLine(term(entry.term)), textLine(escape(entry.text.join(" "))));
  }
}
writeFileSync(output, `${page.join("\n")}\n`);
