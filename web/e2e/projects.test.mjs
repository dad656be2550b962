// Projects through the page's command layer: a repository opened as a project and a governed project
// created with a stand-in for the maker's tool stay known after the back end restarts on the same
// data folders.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { openWindow, requireProgramAndBrowser, startBrowser, tarnwickBinary } from "./harness.mjs";
import { writeStandIn } from "./stand-in-tools.mjs";

const SERVING = /^tarnwick: serving at (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9A-Za-z_-]+)$/;
const LINE_TIMEOUT_MS = 20_000;
const TEST_TIMEOUT_MS = 90_000;

requireProgramAndBrowser();

const running = new Set();
// Whatever happens, this file never outlives its budget nor leaves a back end behind.
setTimeout(() => {
  for (const child of running) child.kill("SIGKILL");
  process.stderr.write("projects browser test: out of time\n");
  process.exit(1);
}, 2 * TEST_TIMEOUT_MS).unref();

// `tarnwick --serve` on the given folders; resolves once it serves. waitFor(re) resolves with the
// first stdout line (past or future) that matches.
async function startBackEnd(env) {
  const child = spawn(tarnwickBinary(), ["--serve", "--port", "0"], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  running.add(child);
  const lines = [];
  const waiters = [];
  let pending = "";
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => (stderr += text));
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text) => {
    pending += text;
    const parts = pending.split("\n");
    pending = parts.pop();
    for (const line of parts) {
      lines.push(line.trim());
      for (const w of [...waiters]) if (w.re.test(line.trim())) w.done(line.trim());
    }
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  exited.then(() => running.delete(child));

  const waitFor = (re) =>
    new Promise((resolve, reject) => {
      const seen = lines.find((l) => re.test(l));
      if (seen) return resolve(seen);
      const w = {
        re,
        done: (line) => {
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(w), 1);
          resolve(line);
        },
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(w), 1);
        reject(new Error(`no line matching ${re} within ${LINE_TIMEOUT_MS} ms; stderr:\n${stderr}`));
      }, LINE_TIMEOUT_MS);
      waiters.push(w);
      exited.then((code) => {
        if (waiters.includes(w)) {
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error(`tarnwick exited (${code}) before ${re}; stderr:\n${stderr}`));
        }
      });
    });

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
  };
  try {
    const url = SERVING.exec(await waitFor(SERVING))[1];
    return { url, waitFor, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

// The maker's tool as far as creating a governed project needs it: `init` makes the governance
// folder a git repository, `model` declares the project name that `init` was given.
const STAND_IN_QUORREL = `#!/bin/sh
case "$1" in
--version) echo 0.18.0 ;;
init)
  dir="$7/$3-engineering"
  git init -q "$dir" || exit 9
  printf '%s' "$3" > "$dir/.name"
  echo "initialised $3" ;;
model)
  [ -d "$4" ] || exit 3
  printf '{"projection":1,"engine":"stand-in","root":"r","project":{"name":"%s"}}' "$(cat "$4/.name")" ;;
*) exit 2 ;;
esac
`;

const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__ipc.invoke(c, a), [cmd, args]);
const failure = (page, cmd, args) =>
  page.evaluate(
    ([c, a]) =>
      window.__ipc.invoke(c, a).then(
        () => null,
        (e) => e,
      ),
    [cmd, args],
  );

describe("projects in a browser", () => {
  const folders = [];
  let browser;
  after(
    async () => {
      for (const child of running) child.kill("SIGKILL");
      await browser?.stop();
      for (const folder of folders) await rm(folder, { recursive: true, force: true });
    },
    { timeout: 30_000 },
  );

  test(
    "an opened repository and a created project are there again after a restart",
    { timeout: TEST_TIMEOUT_MS },
    async () => {
      const temp = async (prefix) => {
        const folder = await mkdtemp(join(tmpdir(), prefix));
        folders.push(folder);
        return folder;
      };
      const home = await temp("tarnwick-e2e-home-");
      const quorrel = await temp("tarnwick-e2e-quorrel-");
      const bin = await temp("tarnwick-e2e-bin-");
      await writeStandIn(bin, "quorrel", STAND_IN_QUORREL);
      const env = { HOME: home, QUORREL_HOME: quorrel, PATH: `${bin}:${process.env.PATH}` };

      // A repository that carries its project file, one that carries none, and a folder to create in.
      const repo = await temp("tarnwick-e2e-repo-");
      execFileSync("git", ["init", "-q", repo]);
      const id = randomUUID();
      await mkdir(join(repo, ".tarnwick"));
      await writeFile(join(repo, ".tarnwick", "project.json"), JSON.stringify({ id, name: "Ledger" }));
      const plain = await temp("tarnwick-e2e-plain-");
      execFileSync("git", ["init", "-q", plain]);
      const space = await temp("tarnwick-e2e-space-");
      // The foundational document is a file the page names by its absolute path.
      const foundational = join(home, "ledger.md");
      await writeFile(foundational, "# A ledger\n");

      browser = await startBrowser();
      const first = await startBackEnd(env);
      let created;
      try {
        const { page } = await openWindow(browser.context, first.url);
        const refused = await failure(page, "project_open", { root: plain });
        assert.equal(refused?.kind, "notAProject");

        const opened = await invoke(page, "project_open", { root: repo });
        assert.equal(opened.id, id);
        assert.equal(opened.name, "Ledger");
        assert.equal(opened.open, true);

        created = await invoke(page, "project_create", { name: " Acme ", foundational, root: space });
        assert.equal(created.name, "Acme");
        assert.ok(created.root.endsWith("/Acme-engineering"), created.root);
        assert.equal(created.bootstrap, "pending");

        const listed = await invoke(page, "projects_list");
        assert.deepEqual(
          listed.map((p) => p.id),
          [id, created.id],
        );
        await page.close();
      } finally {
        await first.stop();
      }

      const second = await startBackEnd(env);
      try {
        // The start-up hook has put both back into the registry before the page asks.
        await second.waitFor(/^\[projects\] restored 2 open project\(s\)$/);
        const { page } = await openWindow(browser.context, second.url);
        const recent = await invoke(page, "projects_recent");
        const byId = Object.fromEntries(recent.map((r) => [r.id, r]));
        assert.equal(byId[id]?.name, "Ledger");
        assert.equal(byId[id]?.missing, false);
        assert.equal(byId[created.id]?.name, "Acme");
        assert.equal(byId[created.id]?.root, created.root);
        const listed = await invoke(page, "projects_list");
        assert.deepEqual(listed.map((p) => p.id).sort(), [id, created.id].sort());
        await page.close();
      } finally {
        await second.stop();
      }
    },
  );
});
