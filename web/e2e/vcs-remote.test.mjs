// Pushing, pulling and fetching as a person does it from the Git menu, against local bare remotes and
// a loopback https server that asks for a password: a push the remote rejects is merged and pushed
// again from its notice, a forced push to a protected branch never reaches git, a remote added in
// the remotes manager is fetched once the password is typed into git's question, and one question
// sent twice is asked once. Updating a project of two repositories pulls the one with an upstream
// and skips the detached one.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import {
  answerFolderPicker,
  emitAndSettle,
  fastForwardUntil,
  openWindow,
  serverForFile,
  startBrowser,
  startServer,
  trustFolder,
  until,
} from "./harness.mjs";
import { gitAt, makeProject } from "./fixtures.mjs";

// The https remote's own CA is named in the repository's configuration, which a CA bundle given to
// git by the environment would override.
delete process.env.GIT_SSL_CAINFO;
const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 20_000;
const DATE = "2024-03-01T12:00:00+00:00";
const USER = "ada";
const PASSWORD = "s3cret";

const git = gitAt(DATE);

async function commitFile(repo, file, subject) {
  await writeFile(join(repo, file), `${subject}\n`);
  git(repo, "add", file);
  git(repo, "commit", "-q", "-m", subject);
}

// git's smart http on 127.0.0.1 over TLS with a CA of its own: `git http-backend` behind Basic
// authentication, a 401 for any request without the right password.
async function startHttpsGit(folder, served) {
  await mkdir(folder, { recursive: true });
  const key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  const ssl = (...args) => execFileSync("openssl", args, { cwd: folder, stdio: "pipe" });
  await writeFile(join(folder, "san.ext"), "subjectAltName=IP:127.0.0.1\n");
  ssl("req", "-x509", ...key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=remote test CA");
  ssl("req", ...key, "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1");
  ssl(
    "x509",
    "-req",
    "-in",
    "srv.csr",
    "-CA",
    "ca.pem",
    "-CAkey",
    "ca.key",
    "-CAcreateserial",
    "-out",
    "srv.pem",
    "-days",
    "1",
    "-extfile",
    "san.ext",
  );
  const want = `Basic ${Buffer.from(`${USER}:${PASSWORD}`).toString("base64")}`;
  const requests = { denied: 0, served: 0 };
  const https = createServer(
    { key: readFileSync(join(folder, "srv.key")), cert: readFileSync(join(folder, "srv.pem")) },
    (req, res) => {
      if (req.headers.authorization !== want) {
        requests.denied++;
        res.writeHead(401, { "WWW-Authenticate": 'Basic realm="git"', "Content-Length": "0" });
        res.end();
        return;
      }
      requests.served++;
      const [path, query = ""] = req.url.split("?");
      const backend = spawn("git", ["http-backend"], {
        env: {
          ...process.env,
          GIT_PROJECT_ROOT: served,
          GIT_HTTP_EXPORT_ALL: "1",
          PATH_INFO: decodeURIComponent(path),
          QUERY_STRING: query,
          REQUEST_METHOD: req.method,
          REMOTE_USER: USER,
          CONTENT_TYPE: req.headers["content-type"] ?? "",
          HTTP_CONTENT_ENCODING: req.headers["content-encoding"] ?? "",
          GIT_PROTOCOL: req.headers["git-protocol"] ?? "",
        },
        stdio: ["pipe", "pipe", "ignore"],
      });
      req.pipe(backend.stdin);
      const chunks = [];
      backend.stdout.on("data", (c) => chunks.push(c));
      backend.on("close", () => {
        const out = Buffer.concat(chunks);
        const split = out.indexOf("\r\n\r\n");
        const head = out.subarray(0, split).toString();
        const headers = {};
        let status = 200;
        for (const line of head.split("\r\n")) {
          const at = line.indexOf(":");
          const name = line.slice(0, at).trim();
          const value = line.slice(at + 1).trim();
          if (name.toLowerCase() === "status") status = Number(value.split(" ")[0]);
          else if (name) headers[name] = value;
        }
        res.writeHead(status, headers);
        res.end(out.subarray(split + 4));
      });
    },
  );
  await new Promise((r) => https.listen(0, "127.0.0.1", r));
  return {
    url: `https://${USER}@127.0.0.1:${https.address().port}/r.git`,
    ca: join(folder, "ca.pem"),
    requests,
    stop: () => https.close(),
  };
}

describe("fetch, pull and push", () => {
  let browser;
  let page;
  let work;
  let app;
  let origin;
  let other;
  let secure;
  // The vcs_remote calls the page made, and the background ones that have finished.
  const remoteCalls = [];
  let backgroundDone = 0;

  before(async () => {
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-remote-"));
    origin = join(work, "origin.git");
    const project = join(work, "shop");
    other = join(work, "other");
    [app] = await makeProject(project, {
      id: "e2e-remote",
      name: "Shop",
      externals: ["app"],
      files: { "README.md": "first\n" },
      run: git,
    });
    git(work, "init", "-q", "--bare", "-b", "main", origin);
    // The merge after a rejected push is committed by the program's git, with the repository's identity.
    git(app, "config", "user.name", "E2E");
    git(app, "config", "user.email", "e2e@example.invalid");
    git(app, "remote", "add", "origin", origin);
    git(app, "push", "-q", "-u", "origin", "main");
    git(work, "clone", "-q", origin, other);

    const served = join(work, "served");
    await mkdir(served);
    git(served, "init", "-q", "--bare", "-b", "main", "r.git");
    git(other, "push", "-q", join(served, "r.git"), "main:main");
    secure = await startHttpsGit(join(work, "tls"), served);

    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "vcs_remote") remoteCalls.push(body.args.op);
      await route.fallback();
    });
    page.on("requestfinished", (request) => {
      const body = request.postDataJSON?.();
      if (body?.cmd === "vcs_remote" && body.args?.op?.background) backgroundDone++;
    });
    // The page's clock is moved on past the 20 seconds after which the first check for incoming
    // commits comes; once it has run no other comes for 15 minutes, so no test meets it.
    await page.clock.install();
    // The automatic fetch runs only in a trusted folder.
    await trustFolder(page, project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
    // The check is timed from when the window knows its repository, which comes a little later.
    await fastForwardUntil(page, {
      done: async () => backgroundDone > 0,
      started: async () => remoteCalls.length > 0,
      what: "the incoming-commit check",
      stepMs: 20_000,
      timeoutMs: STEP_MS,
    });
    assert.deepEqual(remoteCalls, [{ op: "fetch", background: true }]);
    remoteCalls.length = 0;
  });
  after(async () => {
    secure?.stop();
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
  });

  const gitMenu = async (item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
  };
  const nudge = () => page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
  const subjects = (ref) => git(origin, "log", "--format=%s", ref).trim().split("\n");
  const message = () => page.locator("[data-status-message]");

  it("merges and pushes again from the notice of a push the remote rejected", async () => {
    await commitFile(other, "other.txt", "remote side");
    git(other, "push", "-q", "origin", "main");
    await commitFile(app, "local.txt", "local side");
    await nudge();

    await gitMenu("Push…");
    const dialog = page.getByRole("dialog", { name: "Push Commits to app" });
    await dialog.getByText("main → origin/").waitFor({ timeout: STEP_MS });
    await dialog.getByRole("listitem").filter({ hasText: "local side" }).waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByRole("textbox", { name: "Target branch" }).inputValue(), "main");
    await dialog.getByRole("button", { name: "Push", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    // The notices are in the Notifications window, opened from its stripe button.
    const showNotices = page.locator("[data-tool-window-button=notifications]");
    if ((await showNotices.getAttribute("aria-pressed")) !== "true") await showNotices.click();
    const notices = page.getByRole("region", { name: "Notifications" });
    await notices.getByText("Push rejected").waitFor({ timeout: STEP_MS });
    assert.deepEqual(subjects("main"), ["remote side", "first"]);
    // The update method is merge: the notice offers a merge, not a rebase.
    assert.equal(await notices.getByRole("button", { name: "Rebase and Push" }).count(), 0);
    await notices.getByRole("button", { name: "Merge and Push" }).click();

    await until(() => subjects("main").includes("local side"), "the merged branch was not pushed");
    const pushed = subjects("main");
    assert.ok(pushed.includes("remote side") && pushed.includes("first"), pushed.join(", "));
    assert.equal(git(origin, "rev-parse", "main").trim(), git(app, "rev-parse", "HEAD").trim());
    assert.deepEqual(
      remoteCalls.map((op) => op.op),
      ["push", "pull", "push"],
    );
    assert.deepEqual(remoteCalls[1], { op: "pull", rebase: false });
    await message()
      .filter({ hasText: /^Pushed 2 commits to origin\/main/ })
      .waitFor({ timeout: STEP_MS });
    await notices.getByText("Push rejected").waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("refuses a forced push to a protected branch without running git", async () => {
    await commitFile(app, "forced.txt", "forced attempt");
    await nudge();
    const before = git(origin, "rev-parse", "main").trim();
    const calls = remoteCalls.length;

    await gitMenu("Push…");
    const dialog = page.getByRole("dialog", { name: "Push Commits to app" });
    const target = dialog.getByRole("textbox", { name: "Target branch" });
    const force = dialog.getByRole("checkbox", { name: "Force (with lease)" });
    await dialog.getByRole("listitem").filter({ hasText: "forced attempt" }).waitFor({ timeout: STEP_MS });
    assert.equal(await force.isDisabled(), true);
    // Another target allows a force; the protected one is refused on Push even when it was chosen.
    await target.fill("scratch");
    await dialog.getByText("New", { exact: true }).waitFor();
    await force.check();
    await target.fill("main");
    assert.equal(await force.isDisabled(), true);
    await dialog.getByRole("button", { name: "Force Push" }).click();
    await message()
      .filter({ hasText: "Force push to protected branch 'main' is prohibited" })
      .waitFor({ timeout: STEP_MS });
    assert.equal(remoteCalls.length, calls);
    assert.equal(git(origin, "rev-parse", "main").trim(), before);
    assert.equal(await page.getByRole("dialog", { name: "Force Push" }).count(), 0);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("asks before a forced push until the target is silenced", async () => {
    const forcePush = async (ask) => {
      const calls = remoteCalls.length;
      await gitMenu("Push…");
      const dialog = page.getByRole("dialog", { name: "Push Commits to app" });
      await dialog.getByRole("listitem").first().waitFor({ timeout: STEP_MS });
      await dialog.getByRole("textbox", { name: "Target branch" }).fill("scratch");
      await dialog.getByRole("checkbox", { name: "Force (with lease)" }).check();
      await dialog.getByRole("button", { name: "Force Push" }).click();
      if (ask) {
        const question = page.getByRole("alertdialog", { name: "Force Push" });
        await question
          .getByText(
            "You're going to force push to 'scratch'. It may overwrite commits at the remote. Are you sure you want to proceed?",
          )
          .waitFor({ timeout: STEP_MS });
        await question.getByRole("checkbox", { name: "Don't warn about this target" }).check();
        await question.getByRole("button", { name: "Force Push" }).click();
      }
      await dialog.waitFor({ state: "detached", timeout: STEP_MS });
      await until(() => remoteCalls.length > calls, "no push was asked for");
      assert.deepEqual(remoteCalls.slice(calls), [
        {
          op: "pushBranch",
          branch: "main",
          revision: null,
          force_with_lease: true,
          target: "scratch",
          remote: "origin",
        },
      ]);
      await until(() => {
        try {
          return git(origin, "rev-parse", "scratch").trim() === git(app, "rev-parse", "HEAD").trim();
        } catch {
          return false;
        }
      }, "scratch was not pushed");
    };
    await forcePush(true);
    assert.equal(await page.evaluate(() => localStorage.getItem("tarnwick.vcs.silentForcePushTargets")), '["scratch"]');
    await commitFile(app, "again.txt", "again");
    await nudge();
    await forcePush(false);
    assert.equal(await page.getByRole("alertdialog", { name: "Force Push" }).count(), 0);
  });

  it("fetches from a remote added in the manager once the password is typed into git's question", async () => {
    await gitMenu("Manage Remotes…");
    const manager = page.getByRole("dialog", { name: "Git Remotes" });
    await manager.getByRole("option").filter({ hasText: "origin" }).waitFor({ timeout: STEP_MS });
    await manager.getByRole("button", { name: "Add Remote…" }).click();
    const define = page.getByRole("dialog", { name: "Define Remote" });
    // "origin" is taken, so the name starts empty; an empty one is refused in the dialog.
    assert.equal(await define.getByRole("textbox", { name: "Remote name" }).inputValue(), "");
    await define.getByRole("button", { name: "OK" }).click();
    await define.getByText("Enter a remote name").waitFor();
    await define.getByRole("textbox", { name: "Remote name" }).fill("secure");
    await define.getByRole("textbox", { name: "Remote URL" }).fill(secure.url);
    await define.getByRole("button", { name: "OK" }).click();
    await define.waitFor({ state: "detached", timeout: STEP_MS });
    await manager.getByRole("option").filter({ hasText: "secure" }).waitFor({ timeout: STEP_MS });
    assert.equal(git(app, "remote", "get-url", "secure").trim(), secure.url);
    await manager.getByRole("button", { name: "Close" }).last().click();
    await manager.waitFor({ state: "detached", timeout: STEP_MS });
    git(app, "config", "http.sslCAInfo", secure.ca);

    await gitMenu("Fetch");
    const ask = page.getByRole("dialog", { name: "SSH Password" });
    await ask.waitFor({ timeout: STEP_MS });
    await ask.getByText(`Password for 'https://${USER}@127.0.0.1:`).waitFor();
    assert.ok(secure.requests.denied > 0);
    await ask.getByRole("checkbox", { name: "Remember for this host" }).uncheck();
    await ask.getByLabel("Password").fill(PASSWORD);
    await ask.getByRole("button", { name: "OK" }).click();
    await ask.waitFor({ state: "detached", timeout: STEP_MS });
    await message()
      .filter({ hasText: /^Fetch successful/ })
      .waitFor({ timeout: STEP_MS });
    assert.ok(secure.requests.served > 0);
    assert.equal(git(app, "rev-parse", "secure/main").trim(), git(other, "rev-parse", "HEAD~1").trim());
  });

  it("pulls a chosen remote branch with the options that go together", async () => {
    git(other, "pull", "-q", "origin", "main");
    await commitFile(other, "pulled.txt", "to pull");
    git(other, "push", "-q", "origin", "main");
    const calls = remoteCalls.length;

    await gitMenu("Pull…");
    const dialog = page.getByRole("dialog", { name: "Pull to main" });
    await dialog.getByLabel("Remote:").waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByLabel("Remote:").inputValue(), "origin");
    assert.equal(await dialog.getByLabel("Remote branch:").inputValue(), "main");
    const flag = (name) => dialog.getByRole("checkbox", { name, exact: true });
    await flag("--ff-only").check();
    for (const name of ["--no-ff", "--squash", "--no-commit"]) assert.equal(await flag(name).isDisabled(), true, name);
    await flag("--rebase").check();
    assert.equal(await flag("--ff-only").isDisabled(), true);
    await flag("--rebase").uncheck();
    assert.equal(await flag("--ff-only").isChecked(), true);
    // The branch holds the refused forced push's commit: it takes a merge commit.
    await flag("--ff-only").uncheck();
    await flag("--no-ff").check();
    assert.deepEqual(
      [
        await flag("--ff-only").isDisabled(),
        await flag("--squash").isDisabled(),
        await flag("--no-commit").isDisabled(),
      ],
      [true, true, false],
    );
    await dialog.getByRole("button", { name: "Pull", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });

    await message()
      .filter({ hasText: /^1 file updated in 2 commits/ })
      .waitFor({ timeout: STEP_MS });
    assert.equal(git(app, "log", "-1", "--format=%p").trim().split(" ").length, 2);
    assert.equal(git(app, "log", "-1", "--format=%s", "HEAD^2").trim(), "to pull");
    assert.deepEqual(remoteCalls.slice(calls), [
      {
        op: "pullFrom",
        remote: "origin",
        branches: ["main"],
        rebase: false,
        options: { noFf: true, ffOnly: false, squash: false, noCommit: false, message: null },
      },
    ]);
  });

  it("renames and removes a remote in the manager, refusing names git would not take", async () => {
    await gitMenu("Manage Remotes…");
    const manager = page.getByRole("dialog", { name: "Git Remotes" });
    await manager.getByRole("option").filter({ hasText: "secure" }).waitFor({ timeout: STEP_MS });
    await manager.getByRole("button", { name: "Add Remote…" }).click();
    const define = page.getByRole("dialog", { name: "Define Remote" });
    const name = define.getByRole("textbox", { name: "Remote name" });
    for (const [typed, error] of [
      ["bad name", "Invalid remote name"],
      ["origin", "Remote 'origin' already exists"],
    ]) {
      await name.fill(typed);
      await define.getByRole("button", { name: "OK" }).click();
      await define.getByText(error).waitFor();
    }
    await name.fill("spare");
    await define.getByRole("button", { name: "OK" }).click();
    await define.getByText("Enter the remote URL").waitFor();
    await define.getByRole("textbox", { name: "Remote URL" }).fill(join(work, "spare.git"));
    await define.getByRole("button", { name: "OK" }).click();
    await define.waitFor({ state: "detached", timeout: STEP_MS });

    await manager.getByRole("option").filter({ hasText: "spare" }).dblclick();
    const edit = page.getByRole("dialog", { name: "Edit Remote" });
    await edit.getByRole("textbox", { name: "Remote name" }).fill("backup");
    await edit.getByRole("button", { name: "OK" }).click();
    await edit.waitFor({ state: "detached", timeout: STEP_MS });
    await manager.getByRole("option").filter({ hasText: "backup" }).waitFor({ timeout: STEP_MS });
    assert.deepEqual(git(app, "remote").trim().split("\n").sort(), ["backup", "origin", "secure"]);

    await manager.getByRole("button", { name: "Remove Remote" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Remove Remote" });
    await confirm
      .getByText("Remove remote 'backup'? Its remote-tracking branches are deleted.")
      .waitFor({ timeout: STEP_MS });
    await confirm.getByRole("button", { name: "Remove", exact: true }).click();
    await manager.getByRole("option").filter({ hasText: "backup" }).waitFor({ state: "detached", timeout: STEP_MS });
    assert.deepEqual(git(app, "remote").trim().split("\n").sort(), ["origin", "secure"]);
    await page.keyboard.press("Escape");
    await manager.waitFor({ state: "detached", timeout: STEP_MS });
  });

  it("asks a question sent twice only once", async () => {
    const question = {
      id: 987654321,
      prompt: "Password for 'https://bo@example.invalid': ",
      kind: "secret",
      remember: false,
    };
    // Once the page has handled both, its queue of questions is what it keeps.
    await emitAndSettle(page, [
      ["vcs_askpass", question],
      ["vcs_askpass", question],
    ]);
    const ask = page.getByRole("dialog", { name: "SSH Password" });
    await ask.waitFor({ timeout: STEP_MS });
    assert.equal(await page.getByRole("dialog").count(), 1);
    await ask.getByRole("button", { name: "Cancel" }).click();
    // The next question of the queue would be drawn with the close of this one.
    await ask.waitFor({ state: "detached", timeout: STEP_MS });
    assert.equal(await page.getByRole("dialog").count(), 0);
  });
});

// A project of two repositories in a window of its own program: one behind its remote, one detached.
describe("update over two repositories", () => {
  let pairServer;
  let browser;
  let page;
  let work;
  let one;
  let two;
  let originOne;

  before(async () => {
    pairServer = await startServer();
    browser = await startBrowser();
    work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-remote-pair-"));
    const project = join(work, "pair");
    originOne = join(work, "one.git");
    // one has a first commit; two's history is made below.
    const files = (repo) => (repo === "one" ? { "README.md": "first\n" } : null);
    [one, two] = await makeProject(project, {
      id: "e2e-remote-pair",
      name: "Pair",
      externals: ["one", "two"],
      files,
      run: git,
    });
    git(work, "init", "-q", "--bare", "-b", "main", originOne);
    git(one, "config", "user.name", "E2E");
    git(one, "config", "user.email", "e2e@example.invalid");
    git(one, "remote", "add", "origin", originOne);
    git(one, "push", "-q", "-u", "origin", "main");
    const peer = join(work, "peer");
    git(work, "clone", "-q", originOne, peer);
    await commitFile(peer, "news.txt", "upstream news");
    git(peer, "push", "-q", "origin", "main");
    await commitFile(two, "a.txt", "a");
    await commitFile(two, "b.txt", "b");
    git(two, "checkout", "-q", "--detach", "HEAD~1");

    ({ page } = await openWindow(browser.context, pairServer.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: STEP_MS });
  });
  after(async () => {
    await browser?.stop();
    await pairServer?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  });

  it("pulls the repository with an upstream and skips the detached one", async () => {
    const detached = git(two, "rev-parse", "HEAD").trim();
    // The log lists both repositories' commits once the window knows them.
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Show Git Log", exact: true }).click();
    const commits = page.getByRole("grid", { name: "Commits" });
    await commits.getByText("first", { exact: true }).waitFor({ timeout: STEP_MS });
    await commits.getByText("a", { exact: true }).waitFor({ timeout: STEP_MS });
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Update Project…", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Update Project" });
    await dialog
      .getByText("Uncommitted changes are stashed before the update and restored afterwards.")
      .waitFor({ timeout: STEP_MS });
    assert.equal(await dialog.getByRole("radio", { name: /^Merge incoming changes/ }).isChecked(), true);
    await dialog.getByRole("button", { name: "OK" }).click();
    await page
      .locator("[data-status-message]")
      .filter({ hasText: /^1 file updated in 1 commit/ })
      .waitFor({ timeout: STEP_MS });
    assert.equal(git(one, "rev-parse", "HEAD").trim(), git(originOne, "rev-parse", "main").trim());
    assert.equal(git(two, "rev-parse", "HEAD").trim(), detached);

    // The console is a tab of the Git window the log opened.
    await page.getByRole("tab", { name: "Console", exact: true }).click();
    const lines = await page.locator(".vcs-console-lines").innerText();
    assert.match(lines, /git Update \(2 repositories\)\n/);
    assert.match(lines, /\ntwo\nDetached HEAD, skipped\n/);
  });
  it("pushes the repositories with outgoing commits, never forced to a protected branch", async () => {
    await commitFile(one, "more.txt", "one more");
    await page.evaluate(() => window.__ipc.emit("vcs_changed", {}));
    const before = git(originOne, "rev-parse", "main").trim();
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^Git$/ }).click();
    await page.getByRole("menuitem", { name: "Push…", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Push Commits" });
    const repo = dialog.getByRole("checkbox", { name: "one: main → origin/main" });
    await repo.waitFor({ timeout: STEP_MS });
    assert.equal(await repo.isChecked(), true);
    // The detached repository has nothing to push.
    assert.equal(await dialog.getByRole("checkbox", { name: /^two:/ }).count(), 0);
    await dialog.getByRole("listitem").filter({ hasText: "one more" }).waitFor();

    await dialog.getByRole("checkbox", { name: "Force (with lease)" }).check();
    await dialog.getByRole("button", { name: "Force Push" }).click();
    const message = page.locator("[data-status-message]");
    await message
      .filter({ hasText: "Force push to protected branch 'main' is prohibited" })
      .waitFor({ timeout: STEP_MS });
    assert.equal(git(originOne, "rev-parse", "main").trim(), before);

    await dialog.getByRole("checkbox", { name: "Force (with lease)" }).uncheck();
    await dialog.getByRole("button", { name: "Push", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: STEP_MS });
    await message.filter({ hasText: /^Pushed 1 commit to origin\/main/ }).waitFor({ timeout: STEP_MS });
    assert.equal(git(originOne, "rev-parse", "main").trim(), git(one, "rev-parse", "HEAD").trim());
  });
});
