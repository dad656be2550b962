// The Run and Build tool windows as a person uses them, with real processes: coloured output and the
// exit notice, typed input, stopping before the run id arrives, the question when a configuration may
// not run twice, before-launch tasks, terminal mode, builds with a stand-in cargo on PATH, and Run
// Anything.
import assert from "node:assert/strict";
import { chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { pageCall, serverForFile, trustFolder } from "./harness.mjs";
import { editorWindow, saveRunConfigs, shellRunConfig, until } from "./editor-fixture.mjs";

// The stand-in cargo: what it does is read from the file "cargo-mode" in the folder it builds.
const bin = await mkdtemp(join(tmpdir(), "tarnwick-e2e-cargo-"));
const msg = (level, file, line, column, text) =>
  JSON.stringify({
    reason: "compiler-message",
    message: {
      level,
      message: text,
      rendered: `${level}: ${text}`,
      spans: [{ is_primary: true, file_name: file, line_start: line, column_start: column }],
    },
  });
await writeFile(
  join(bin, "cargo"),
  `#!/bin/sh
mode=$(cat cargo-mode 2>/dev/null || echo ok)
case "$mode" in
fail)
  echo '${msg("warning", "src/b.rs", 4, 1, "unused variable")}'
  echo '${msg("error", "src/a.rs", 9, 5, "mismatched types")}'
  echo '${msg("error", "src/a.rs", 2, 1, "cannot find value")}'
  echo "error: could not compile" >&2
  exit 101;;
slow)
  echo "Compiling shop"
  exec sleep 600;;
many)
  i=1
  while [ $i -le 300 ]; do echo "line $i"; i=$((i+1)); done
  exit 0;;
*) exit 0;;
esac
`,
);
await chmod(join(bin, "cargo"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;

const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };

describe("run and build tool windows", () => {
  let browser;
  let page;
  let work;
  let tree;
  let threadId;
  let call;

  const runWindow = () => page.getByRole("region", { name: "Run", exact: true });
  const buildWindow = () => page.getByRole("region", { name: "Build", exact: true });
  const tabs = () => runWindow().getByRole("tablist", { name: "Run sessions" }).locator(".rc-tab");
  const tab = (name) => tabs().filter({ hasText: name });
  const console_ = (name) => page.getByRole("log", { name: `${name} output` });
  const menu = async (name, item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: new RegExp(`^${name}$`) }).click();
    await page.getByRole("menu", { name }).getByRole("menuitem", { name: item, exact: true }).click();
  };
  const menuItemDisabled = async (name, item) => {
    await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: new RegExp(`^${name}$`) }).click();
    const disabled = await page
      .getByRole("menu", { name })
      .getByRole("menuitem", { name: item, exact: true })
      .getAttribute("aria-disabled");
    await page.keyboard.press("Escape");
    return disabled === "true";
  };
  const config = (id, script, more = {}) => shellRunConfig(id, tree, script, more);
  const CONFIGS = () => [
    config("colours", "printf '\\033[32mgreen\\033[0m plain\\n'; printf 'oops\\n' >&2; exit 1", {
      openToolWindow: false,
    }),
    config("echo", 'while read l; do echo "got:$l"; done; echo closed'),
    config("server", "echo started; exec sleep 600"),
    config("prep", "exit 1"),
    config("main", "echo main", { beforeLaunch: [{ kind: "run", target: "prep" }] }),
    config("built", "echo built", { beforeLaunch: [{ kind: "build", target: null }] }),
    config("tty", "while read l; do stty size; done", { emulateTerminal: true }),
    // Once a line is typed: the terminal's type, then the column after a👍b中文c as the terminal
    // answers it.
    config(
      "widths",
      `read l; stty raw -echo; printf 'term %s\\r\\na👍b中文c\\033[6n' "$TERM"; ` +
        `r=; while :; do c=$(dd bs=1 count=1 2>/dev/null); r="$r$c"; [ "$c" = R ] && break; done; ` +
        `c=\${r##*;}; printf '\\r\\ncolumn %s\\r\\n' "$((\${c%R} - 1))"; stty sane; exec sleep 600`,
      { emulateTerminal: true },
    ),
    config("count", 'i=1; while [ $i -le 3000 ]; do echo "line $i"; i=$((i+1)); done; echo done'),
    // Each start counts itself in a file of its own.
    config(
      "debugged",
      `n=$(cat ${join(bin, "debugged")} 2>/dev/null || echo 0); n=$((n+1)); echo $n > ${join(bin, "debugged")}; echo "start $n"`,
    ),
  ];
  const select = async (name) => {
    await page.locator(".run-widget-chooser").click();
    const chooser = page.getByRole("dialog", { name: "Run Configurations" });
    await chooser.getByRole("searchbox").fill(name);
    await chooser.getByRole("option", { name: new RegExp(`^${name}`) }).click();
    await until(
      async () => (await page.locator(".run-widget-chooser").textContent()) === name,
      `${name} chosen`,
      STEP_MS,
    );
  };
  const lines = (name) => console_(name).locator(".rc-line").allTextContents();
  const waitLine = (name, text) =>
    until(
      async () => (await lines(name)).some((l) => l.includes(text)),
      `"${text}" in ${name}`,
      STEP_MS,
      () => lines(name),
    );
  const outcome = (name) => tab(name).getAttribute("data-outcome");
  const waitOutcome = (name, want) =>
    until(
      async () => (await outcome(name)) === want,
      `${name} ${want}`,
      STEP_MS,
      () => outcome(name),
    );

  before(async () => {
    ({ browser, page, work, tree, threadId } = await editorWindow(server, {
      id: "e2e-run-windows",
      files: {
        "Cargo.toml": '[package]\nname = "shop"\nversion = "0.1.0"\n',
        "src/main.rs": "fn main() {}\n",
        "src/a.rs": "fn a() {}\n".repeat(12),
      },
      timeoutMs: STEP_MS,
    }));
    call = pageCall(page);
    // Its builds and runs start the repository's own programs: the folder is trusted.
    await trustFolder(page, join(work, "shop"));
    await saveRunConfigs(page, threadId, tree, CONFIGS());
    await page.locator(".run-widget-chooser").click();
    await page
      .getByRole("dialog", { name: "Run Configurations" })
      .getByRole("option", { name: /^colours/ })
      .waitFor(WAIT);
    await page.keyboard.press("Escape");
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
    if (work) await rm(work, { recursive: true, force: true });
    await rm(bin, { recursive: true, force: true });
  });

  it("shows styled stdout and stderr, a failed tab and, with the window hidden, the exit notice", async () => {
    await select("colours");
    await page.getByRole("button", { name: "Run 'colours'", exact: true }).click();
    const notice = page.getByRole("alert", { name: "'colours' exited with code 1" });
    await notice.waitFor(WAIT);
    assert.equal(await runWindow().count(), 0);
    await notice.getByRole("button", { name: "Show" }).click();
    await runWindow().waitFor(WAIT);
    await waitLine("colours", "oops");
    const green = console_("colours").locator(".rc-line--stdout span", { hasText: /^green$/ });
    assert.match(await green.getAttribute("style"), /--tk-terminal-ansi-green/);
    assert.equal(await console_("colours").locator(".rc-line--stderr").textContent(), "oops");
    assert.equal(await outcome("colours"), "error");
    assert.match(await tab("colours").getAttribute("class"), /rc-tab--failed/);
  });

  it("sends a typed line to the program, shows its echo, and Ctrl+D closes its input (Run menu)", async () => {
    await select("echo");
    await menu("Run", "Run");
    await until(async () => (await console_("echo").getAttribute("data-accepts-input")) === "true", "input", STEP_MS);
    await console_("echo").click();
    await page.keyboard.type("hello");
    await console_("echo").locator(".rc-user-input", { hasText: "hello" }).waitFor(WAIT);
    await page.keyboard.press("Enter");
    await waitLine("echo", "got:hello");
    assert.ok((await lines("echo")).includes("hello"), "the typed line is echoed");
    await page.keyboard.type("src/a.rs:3:2");
    await page.keyboard.press("Enter");
    await waitLine("echo", "got:src/a.rs:3:2");
    await page.keyboard.press("Control+D");
    await waitLine("echo", "closed");
    await waitOutcome("echo", "check");
    // A file reference in the output opens the file at its line and column.
    await console_("echo").locator(".rc-line", { hasText: "got:src/a.rs:3:2" }).locator("a.rc-link").click();
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /^a\.rs/ })
      .waitFor(WAIT);
    await page.getByRole("contentinfo").getByText("Ln 3, Col 2").waitFor(WAIT);
  });

  it("Debug starts the selected configuration as Run does: the widget, the Run menu and Shift+F9", async () => {
    await select("debugged");
    const debug = page.getByRole("button", { name: "Debug 'debugged'", exact: true });
    assert.equal(await debug.isDisabled(), false);
    assert.equal(await debug.getAttribute("data-tooltip"), "Debug 'debugged'");
    await debug.click();
    await waitLine("debugged", "start 1");
    await waitOutcome("debugged", "check");
    await menu("Run", "Debug");
    await waitLine("debugged", "start 2");
    await waitOutcome("debugged", "check");
    // The key, from outside any text: the Run tool window's tab strip has the focus.
    await tab("debugged").click();
    await page.keyboard.press("Shift+F9");
    await waitLine("debugged", "start 3");
    await waitOutcome("debugged", "check");
    assert.equal(await tab("debugged").count(), 1, "each start reuses the finished tab");
  });

  it("follows the end of a long output with its rows in line order, finds a line far above and scrolls back to the end", async () => {
    await select("count");
    await page.getByRole("button", { name: "Run 'count'", exact: true }).click();
    await waitOutcome("count", "check");
    const program = async () => (await lines("count")).filter((l) => /^(line \d+|done)$/.test(l));
    const atEnd = async () => (await program()).at(-1) === "done";
    await until(atEnd, "the last line in view", STEP_MS, program);
    const drawn = (await program()).slice(0, -1).map((l) => Number(l.slice(5)));
    assert.equal(drawn.at(-1), 3000);
    assert.ok(drawn.length < 200, `only the rows near the end are drawn (${drawn.length})`);
    assert.ok(
      drawn.every((n, i) => i === 0 || n === drawn[i - 1] + 1),
      "the rows are in line order",
    );
    await console_("count").click();
    await page.keyboard.press("Control+f");
    await page.getByRole("textbox", { name: "Find in console" }).fill("line 1234");
    const status = runWindow().locator(".rc-find-count");
    await until(
      async () => (await status.textContent()) === "1/1",
      "one match",
      STEP_MS,
      () => status.textContent(),
    );
    await console_("count").locator("mark.rc-match--current", { hasText: "line 1234" }).waitFor(WAIT);
    // Clear empties the query and leaves the caret in the field for the next one.
    await runWindow().getByRole("button", { name: "Clear", exact: true }).click();
    const field = runWindow().getByRole("textbox", { name: "Find in console" });
    assert.equal(await field.inputValue(), "");
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    await console_("count")
      .locator("mark.rc-match--current")
      .waitFor({ state: "detached", ...WAIT });
    await page.keyboard.press("Escape");
    await runWindow()
      .getByRole("textbox", { name: "Find in console" })
      .waitFor({ state: "detached", ...WAIT });
    const follow = runWindow().getByRole("button", { name: "Scroll to End" });
    if ((await follow.getAttribute("aria-pressed")) !== "true") await follow.click();
    await until(atEnd, "the end in view again", STEP_MS, program);
  });

  it("a Stop pressed before the run id arrives stops the run when it comes", async () => {
    await select("server");
    // Stop is pressed in the same task that sees the new tab, before the start's answer is read.
    await page.evaluate(() => {
      const run = document.querySelector("button[aria-label=\"Run 'server'\"]");
      new MutationObserver((_m, observer) => {
        const starting = document.querySelector(".rc-tab[data-status=starting]");
        if (!starting) return;
        observer.disconnect();
        document.querySelector('.rc-toolbar button[aria-label="Stop"]').click();
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
      run.click();
    });
    await waitOutcome("server", "stopped");
  });

  it("asks Stop and Rerun for a configuration without parallel runs and reuses its tab; Stop in the Run menu", async () => {
    await select("server");
    const before = await tabs().count();
    await page.getByRole("button", { name: "Run 'server'", exact: true }).click();
    await waitOutcome("server", "working");
    await waitLine("server", "started");
    assert.equal(await tabs().count(), before, "the stopped tab is reused");
    await page.getByRole("button", { name: "Run 'server'", exact: true }).click();
    const question = page.getByRole("alertdialog", { name: "Process 'server' Is Running" });
    await question
      .getByText("'server' is not allowed to run in parallel. Would you like to stop the running one?")
      .waitFor(WAIT);
    await question.getByRole("button", { name: "Stop and Rerun" }).click();
    await until(async () => (await tab("server").getAttribute("data-status")) === "running", "the rerun", STEP_MS);
    await waitLine("server", "started");
    assert.equal(await tabs().count(), before);
    await menu("Run", "Stop");
    await waitOutcome("server", "stopped");
  });

  it("with the run widget off the toolbar, a compact mark below the title bar names what runs", async () => {
    const toolbar = (value) =>
      call("editor_settings_set", { threadId: null, scope: "global", key: "appearance.mainToolbar", value });
    await toolbar({ left: ["project", "vcs.branch"], right: ["build.project"], hidden: ["run.widget"] });
    const mark = page.getByRole("status", { name: "Run Widget" });
    try {
      await page.locator(".run-widget").waitFor({ state: "detached", ...WAIT });
      assert.equal(await mark.count(), 0, "no mark while nothing runs");
      // The Run menu still chooses and runs a configuration.
      await menu("Run", "Run…");
      const chooser = page.getByRole("dialog", { name: "Run Configurations" });
      await chooser.getByRole("searchbox").fill("server");
      await chooser.getByRole("option", { name: /^server/ }).click();
      await menu("Run", "Run");
      await mark.waitFor(WAIT);
      assert.equal((await mark.textContent()).trim(), "server");
      const box = await mark.boundingBox();
      const width = page.viewportSize().width;
      assert.ok(
        Math.abs(box.x + box.width / 2 - (width / 2 - 160)) <= 1,
        `centred 160 px left of the middle: ${JSON.stringify(box)}`,
      );
      await menu("Run", "Stop");
      await waitOutcome("server", "stopped");
      await mark.waitFor({ state: "detached", ...WAIT });
    } finally {
      await toolbar({ left: ["project", "vcs.branch"], right: ["build.project", "run.widget"], hidden: [] });
      await page.locator(".run-widget").waitFor(WAIT);
    }
  });

  it("refuses a start whose before-launch run task fails", async () => {
    await select("main");
    await page.getByRole("button", { name: "Run 'main'", exact: true }).click();
    const notice = page.getByRole("alert", { name: "'main' was not started" });
    await notice.getByText("Before launch: Run 'prep': 'prep' failed").waitFor(WAIT);
    assert.equal(await tab("main").count(), 0);
    await notice.getByRole("button", { name: "Dismiss" }).click();
  });

  it("runs in a terminal that reports its size to the program", async () => {
    await select("tty");
    await page.getByRole("button", { name: "Run 'tty'", exact: true }).click();
    const terminal = page.getByRole("group", { name: "tty terminal" });
    await terminal.waitFor(WAIT);
    await waitOutcome("tty", "working");
    await until(async () => (await tab("tty").getAttribute("data-status")) === "running", "tty running", STEP_MS);
    await terminal.click();
    const rows = await terminal.locator(".xterm-rows > div").count();
    const sizes = async () => {
      const text = await terminal.locator(".xterm-rows").innerText();
      return [...text.matchAll(/(\d+) (\d+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
    };
    // Typed until the program has the terminal's size (the first line may come before the resize).
    await until(
      async () => {
        await page.keyboard.press("Enter");
        return (await sizes()).some(([r, c]) => r === rows && c > 10);
      },
      `stty size ${rows} rows`,
      STEP_MS,
      sizes,
    );
    await page.getByRole("toolbar", { name: "Run actions" }).getByRole("button", { name: "Stop" }).click();
    await waitOutcome("tty", "stopped");
  });

  it("runs in a terminal of the sessions' type and widths: 👍 and each ideograph take two cells", async () => {
    await select("widths");
    await page.getByRole("button", { name: "Run 'widths'", exact: true }).click();
    const terminal = page.getByRole("group", { name: "widths terminal" });
    await terminal.waitFor(WAIT);
    await until(async () => (await tab("widths").getAttribute("data-status")) === "running", "widths running", STEP_MS);
    await terminal.click();
    await page.keyboard.press("Enter");
    const text = () => terminal.locator(".xterm-rows").innerText();
    await until(async () => /column \d+/.test(await text()), "the column", STEP_MS, text);
    assert.match(await text(), /term xterm-256color/);
    // a → 1, 👍 → 2, b → 1, 中文 → 4, c → 1.
    assert.match(await text(), /column 9\b/);
    await page.getByRole("toolbar", { name: "Run actions" }).getByRole("button", { name: "Stop" }).click();
    await waitOutcome("widths", "stopped");
  });

  it("builds: the tree by root and file, errors first and by line, and the summary", async () => {
    await writeFile(join(tree, "cargo-mode"), "fail");
    await menu("Build", "Build Project");
    await buildWindow().getByText("Build failed: 2 errors, 1 warning").waitFor(WAIT);
    const tree_ = buildWindow().getByRole("tree", { name: "Build" });
    const labels = await tree_.locator(".bp-label").allTextContents();
    const root = tree.split("/").pop();
    assert.deepEqual(labels, [
      "Build",
      root,
      "a.rs",
      "cannot find value:2:1",
      "mismatched types:9:5",
      "b.rs",
      "unused variable:4:1",
    ]);
    assert.match(await tree_.locator(".bp-file", { hasText: "a.rs" }).getAttribute("class"), /bp-file-error/);
    assert.equal((await page.locator(".rc-badge", { hasText: "2" }).count()) > 0, true);
    // The Build window's stripe button counts the failed build's errors.
    await page.getByTestId("tw-badge-build").filter({ hasText: /^2$/ }).waitFor(WAIT);
    // A message opens its file at its line and column.
    await tree_.getByText("mismatched types:9:5").click();
    await page
      .getByRole("region", { name: "Editor", exact: true })
      .getByRole("tab", { name: /^a\.rs/ })
      .waitFor(WAIT);
    await page.getByRole("contentinfo").getByText("Ln 9, Col 5").waitFor(WAIT);
  });

  it("shows every output line before the summary when the answer comes with output queued", async () => {
    await writeFile(join(tree, "cargo-mode"), "many");
    await menu("Build", "Build Project");
    await buildWindow()
      .getByText(/^Build completed successfully in /)
      .waitFor(WAIT);
    // Every line is in the log once the summary is: the log draws only the rows in view and is
    // scrolled to its end a frame after them, so its rows are counted from the height it is given.
    const log = buildWindow().getByRole("log", { name: "Build output" });
    const rows = await log
      .locator(".bp-lines")
      .evaluate((el) => parseFloat(el.style.height) / parseFloat(el.querySelector(".bp-line").style.height));
    assert.ok(rows >= 300, `${rows} rows`);
    await log.locator(".bp-line", { hasText: /^line 300$/ }).waitFor(WAIT);
  });

  it("Stop Build is enabled only while building and ends with Build canceled", async () => {
    assert.equal(await menuItemDisabled("Build", "Stop Build"), true);
    await writeFile(join(tree, "cargo-mode"), "slow");
    await menu("Build", "Build Project");
    await buildWindow().getByRole("log", { name: "Build output" }).getByText("Compiling shop").waitFor(WAIT);
    assert.equal(await menuItemDisabled("Build", "Stop Build"), false);
    await menu("Build", "Stop Build");
    await buildWindow().getByText("Build canceled").waitFor(WAIT);
  });

  it("refuses a start whose before-launch build fails and shows the Build window", async () => {
    await writeFile(join(tree, "cargo-mode"), "fail");
    await buildWindow().getByRole("button", { name: "Hide" }).click();
    await select("built");
    await page.getByRole("button", { name: "Run 'built'", exact: true }).click();
    const notice = page.getByRole("alert", { name: "'built' was not started" });
    await notice.getByText("Before launch: Build Project: Build failed").waitFor(WAIT);
    await buildWindow().waitFor(WAIT);
    assert.equal(await tab("built").count(), 0);
    await notice.getByRole("button", { name: "Dismiss" }).click();
  });

  it("Run Anything runs a command line in the first root and lists it in Recent", async () => {
    await page.locator("body").click({ position: { x: 5, y: 200 } });
    await page.keyboard.press("Control");
    await page.keyboard.press("Control");
    const popup = page.getByRole("dialog", { name: "Run Anything" });
    await popup.waitFor(WAIT);
    // The popup's field undoes on its own: the deletions are one step, the typing before them another.
    const field = popup.getByLabel("Command line");
    await field.pressSequentially("echo hi");
    await field.press("Backspace");
    await field.press("Backspace");
    assert.equal(await field.inputValue(), "echo ");
    await field.press("Control+z");
    assert.equal(await field.inputValue(), "echo hi");
    await page.keyboard.press("Enter");
    await popup.waitFor({ state: "detached" });
    await waitLine("echo hi", "hi");
    await until(
      async () => (await outcome("echo hi")) === "check",
      "echo hi ran",
      STEP_MS,
      () => lines("echo hi"),
    );
    await menu("Run", "Run Anything");
    await popup.getByRole("group", { name: "Recent" }).getByRole("option", { name: "echo hi" }).waitFor(WAIT);
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });
  });
});
