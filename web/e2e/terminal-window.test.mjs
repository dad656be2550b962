// The Terminal tool window with a real bash in a pseudo terminal, as a person uses it: two tabs
// named Local and Local (2), an exit code in the completion line and the pane closing on exit,
// Ctrl+C reaching the shell, pasted and dropped paths typed quoted, a clicked file reference
// opening the editor there, resolved against the shell's folder, and the shell's folder followed.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { tmpdir } from "node:os";
import {
  answerFolderPicker,
  createQuietThread,
  openSettingsWindow,
  openWindow,
  pageCall,
  serverForFile,
  startBrowser,
} from "./harness.mjs";
import { applySettings, exists, until as untilWithin } from "./editor-fixture.mjs";
import { gitAt, installQuietAgent, makeProject } from "./fixtures.mjs";

// The login shell of the terminals.
process.env.SHELL = "/bin/bash";
const { server, it } = await serverForFile({ testTimeoutMs: 120_000 });
const STEP_MS = 30_000;
const WAIT = { timeout: STEP_MS };
// Every wait on state gets a step's time on a loaded machine.
const until = (check, what, ms = STEP_MS, found) => untilWithin(check, what, ms, found);

const numbered = (what) => Array.from({ length: 20 }, (_, i) => `// ${what}${i + 1}`).join("\n") + "\n";
const MAIN_RS = numbered("line ");

describe("the Terminal tool window", () => {
  let opened;
  let page;
  let call;
  const tabs = () => page.getByRole("tablist", { name: "Terminal tabs" }).getByRole("tab");
  const activePane = () => page.locator(".terminal-tab-body:not([hidden]) .terminal-pane").last();
  const screen = () =>
    activePane()
      .locator(".xterm-rows")
      .innerText()
      .catch(() => "");
  const seen = (what) => until(async () => (await screen()).includes(what), JSON.stringify(what), STEP_MS, screen);
  // A prompt at the end of what the pane shows.
  const prompt = () => until(async () => /[$#] *$/.test((await screen()).trimEnd() + " "), "a prompt", STEP_MS, screen);
  const typeLine = async (line) => {
    await activePane().click();
    await page.keyboard.type(line);
    await page.keyboard.press("Enter");
  };
  const setSetting = (key, value) => call("editor_settings_set", { threadId: null, scope: "global", key, value });
  const closeQuestion = () =>
    page
      .getByRole("alertdialog", { name: "Process 'bash' Is Running" })
      .or(page.getByRole("dialog", { name: "Process 'bash' Is Running" }));
  // Closes every tab, ending what runs in it, so that no case meets what an earlier one left.
  const closeTabs = async () => {
    const question = closeQuestion();
    for (let n = await tabs().count(); n > 0; n = await tabs().count()) {
      await page.locator(".terminal-tab").first().locator("button:not([role=tab])").click();
      const asked = async () => (await question.count()) > 0;
      await until(async () => (await asked()) || (await tabs().count()) < n, "the tab to close or ask", STEP_MS);
      if (await asked()) await question.getByRole("button", { name: "Terminate" }).click();
      await until(async () => (await tabs().count()) < n, "the tab to close", STEP_MS);
    }
  };
  // One new tab at a prompt, without a find bar.
  const fresh = async () => {
    const find = page.getByRole("search").getByRole("button", { name: "Close", exact: true });
    if (await find.count()) await find.click();
    await closeTabs();
    await page.locator("[data-tool-window-button=terminal]").click();
    await until(async () => (await tabs().count()) === 1, "a new tab", STEP_MS);
    await prompt();
  };
  // Clicks the middle of the drawn text of the output line that is exactly `text`.
  const clickLine = async (text) => {
    const at = await page.evaluate((text) => {
      const rows = [...document.querySelectorAll(".terminal-tab-body:not([hidden]) .xterm-rows > div")];
      const row = rows.find((r) => r.textContent.trim() === text);
      const range = document.createRange();
      range.selectNodeContents(row);
      const box = [...range.getClientRects()].find((r) => r.width > 0) ?? row.getBoundingClientRect();
      return { x: box.left + Math.min(box.width, 128) / 2, y: box.top + box.height / 2 };
    }, text);
    await page.mouse.move(at.x, at.y);
    await page.mouse.move(at.x + 2, at.y);
    await page.mouse.click(at.x + 2, at.y);
  };
  // Prints `reference` on a line of its own in `folder`, once the pane knows that folder.
  const printIn = async (folder, reference) => {
    await typeLine(`cd ${folder} && clear && echo ${reference}`);
    await until(
      async () => ((await tabs().first().getAttribute("title")) ?? "").endsWith(`\n${folder}`),
      `the tab's folder ${folder}`,
    );
    await until(
      async () => (await screen()).split("\n").some((l) => l.trim() === reference),
      "the reference on a line of its own",
      STEP_MS,
      screen,
    );
  };
  const statusAt = (where) =>
    page
      .locator(".frame-status-item")
      .filter({ hasText: new RegExp(`^${where}$`) })
      .waitFor(WAIT);
  // Whether a shown editor's current line is `text`.
  const currentLine = (text) =>
    until(
      () =>
        page.evaluate(
          (text) =>
            [...document.querySelectorAll(".cm-editor .cm-activeLine")].some(
              (l) => l.checkVisibility() && l.textContent === text,
            ),
          text,
        ),
      JSON.stringify(text),
    );
  // Whether a process of this machine runs `sleep <span>`.
  const sleeping = async (span) => {
    const wanted = `sleep\0${span}\0`;
    for (const pid of (await readdir("/proc")).filter((p) => /^\d+$/.test(p)))
      if ((await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "")) === wanted) return true;
    return false;
  };

  before(async () => {
    // Without WebGL the panes draw with the DOM renderer, whose rows the test reads.
    const browser = await startBrowser({ args: ["--disable-webgl"] });
    const work = await mkdtemp(join(tmpdir(), "tarnwick-e2e-terminal-window-"));
    await installQuietAgent(server, work);
    const project = join(work, "shop");
    const [app] = await makeProject(project, {
      id: "e2e-terminal-window",
      name: "Shop",
      externals: ["app"],
      files: {
        "README.md": "shop\n",
        "src/main.rs": MAIN_RS,
        // One name twice: a reference relative to src must not open the root's.
        "store.rs": numbered("root store "),
        "src/store.rs": numbered("src store "),
        // A build's output: the name search leaves it out.
        ".gitignore": "src/gen/\n",
      },
      run: gitAt("2024-03-01T12:00:00+00:00"),
    });
    ({ page } = await openWindow(browser.context, server.url));
    await answerFolderPicker(page, () => project);
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.getByRole("complementary", { name: "Threads" }).waitFor(WAIT);
    const { created, row } = await createQuietThread(
      page,
      { name: "Edit Work", projectId: "e2e-terminal-window", repo: app },
      STEP_MS,
    );
    await row.click();
    opened = { browser, work, tree: created.roots[0].worktree, app };
    call = pageCall(page);
  });
  after(async () => {
    await opened?.browser.stop();
    await server.stop?.();
    if (opened?.work) await rm(opened.work, { recursive: true, force: true });
  });

  it("opens Local, then Local (2), and a shell that exits with 2 shows it and closes on exit", async () => {
    // The settings are read again before each opening, so a tab opened after a change has it.
    await setSetting("terminal.closeOnExit", false);
    await closeTabs();
    await page.locator("[data-tool-window-button=terminal]").click();
    await until(async () => (await tabs().count()) === 1, "the first tab", STEP_MS);
    assert.equal(await tabs().first().textContent(), "Local");
    await prompt();
    await page.getByRole("button", { name: "New Tab" }).click();
    await until(async () => (await tabs().count()) === 2, "the second tab", STEP_MS);
    assert.deepEqual(await tabs().allTextContents(), ["Local", "Local (2)"]);
    await prompt();

    await typeLine("exit 2");
    await seen("[Process completed (exit code 2)]");
    await seen("Press Enter to restart");
    assert.equal(await tabs().count(), 2);
    // Enter starts it again.
    await page.keyboard.press("Enter");
    await until(async () => (await activePane().getAttribute("data-status")) === "running", "the restart", STEP_MS);
    await prompt();
    // With closeOnExit the pane closes when the shell ends.
    await setSetting("terminal.closeOnExit", true);
    await page.getByRole("button", { name: "New Tab" }).click();
    await until(async () => (await tabs().count()) === 3, "the third tab", STEP_MS);
    // The new tab's pane has the focus, not the New Tab button: typed at once, without a click, the
    // keys given while the shell starts reach it once it runs.
    await until(
      () => activePane().evaluate((el) => el.contains(document.activeElement)),
      "the new pane focused",
      STEP_MS,
    );
    await page.keyboard.type("exit 2");
    await page.keyboard.press("Enter");
    await until(async () => (await tabs().count()) === 2, "the ended pane to close", STEP_MS);
    assert.deepEqual(await tabs().allTextContents(), ["Local", "Local (2)"]);
  });

  it("Ctrl+C without a selection interrupts the shell's program", async () => {
    await fresh();
    // A span of its own, to tell this sleep among the machine's processes.
    const span = `600.${process.pid}`;
    await typeLine(`sleep ${span}; echo slept`);
    await until(() => sleeping(span), "the sleep to run", STEP_MS, screen);
    // Pressed again after a while when the sleep still runs: a key is not lost on a loaded machine.
    let pressed = 0;
    await until(
      async () => {
        if (!(await sleeping(span))) return true;
        if (Date.now() - pressed > 5000) {
          pressed = Date.now();
          await page.keyboard.press("Control+C");
        }
        return false;
      },
      "Ctrl+C to end the sleep",
      STEP_MS,
    );
    await typeLine("echo after-$((40+2))");
    await seen("after-42");
    assert.equal(
      (await screen()).split("\n").some((l) => l.trim() === "slept"),
      false,
    );
  });

  it("keys reach the shell in the order typed, however long a write takes", async () => {
    await fresh();
    // The first write is held back until every key of the line is typed: the keys after it must not
    // overtake it.
    let held = false;
    let typed;
    const allTyped = new Promise((r) => (typed = r));
    const slow = async (route) => {
      if (!held && route.request().postDataJSON()?.cmd === "term_write") {
        held = true;
        await allTyped;
      }
      await route.fallback();
    };
    await page.route("**/__ipc/invoke", slow);
    try {
      await typeLine("echo in-$((20+3))-order");
      await until(() => held, "the first write held", STEP_MS);
      typed();
      await until(
        async () => (await screen()).split("\n").some((l) => l.trim() === "in-23-order"),
        "the line as typed",
        STEP_MS,
        screen,
      );
    } finally {
      typed();
      await page.unroute("**/__ipc/invoke", slow);
    }
  });

  it("sends the first key of a frame at once and the keys after it in that frame together with the next", async () => {
    await fresh();
    await activePane().click();
    const writes = [];
    const record = async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "term_write") writes.push(body.args.data);
      await route.fallback();
    };
    await page.route("**/__ipc/invoke", record);
    // The page's frames held: a key that waited for one would not go.
    await page.evaluate(() => {
      const frames = [];
      const own = window.requestAnimationFrame;
      window.__frames = {
        release: () => {
          window.requestAnimationFrame = own;
          frames.splice(0).forEach((run) => own(run));
        },
      };
      window.requestAnimationFrame = (run) => frames.push(run);
    });
    try {
      await page.keyboard.press("a");
      await until(() => writes.length === 1, "the first key written without a frame", STEP_MS);
      await page.keyboard.press("b");
      await page.keyboard.press("c");
      await page.evaluate(() => window.__frames.release());
      await until(() => writes.length === 2, "the keys after it written at the next frame", STEP_MS);
      assert.deepEqual(writes, ["a", "bc"]);
      await seen("abc");
    } finally {
      await page.evaluate(() => window.__frames?.release());
      await page.unroute("**/__ipc/invoke", record);
    }
  });

  it("splits a pane right, and the handle between the two resizes them, each keeping 60 pixels", async () => {
    await fresh();
    await page.getByRole("button", { name: "More Terminal Options" }).click();
    await page.getByRole("menuitem", { name: "Split Right", exact: true }).click();
    const panes = page.locator(".terminal-tab-body:not([hidden]) .terminal-pane");
    await until(async () => (await panes.count()) === 2, "two panes", STEP_MS);
    await until(
      async () => (await panes.evaluateAll((ps) => ps.map((p) => p.dataset.status))).every((s) => s === "running"),
      "both shells running",
      STEP_MS,
    );
    const widths = () =>
      page
        .locator(".terminal-tab-body:not([hidden]) .terminal-split-cell")
        .evaluateAll((cs) => cs.map((c) => Math.round(c.getBoundingClientRect().width)));
    const [a, b] = await widths();
    const handle = page
      .locator(".terminal-tab-body:not([hidden])")
      .getByRole("separator", { name: "Resize the split" });
    await handle.focus();
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
    await until(async () => (await widths())[0] === a + 50, "the left pane 50 pixels wider", STEP_MS, widths);
    assert.equal((await widths())[1], b - 50);
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x - 2000, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
    await until(async () => (await widths())[0] === 60, "the left pane at its least", STEP_MS, widths);
    assert.equal((await widths())[1], a + b - 60);
  });

  it("finds text in the pane, counts and marks the matches", async () => {
    await fresh();
    await typeLine("printf 'needle one\\nhay\\nneedle two\\n'");
    await seen("needle two");
    await activePane().click();
    await page.keyboard.press("Meta+F");
    const bar = page.getByRole("search");
    const field = bar.getByRole("textbox", { name: "Find" });
    await field.waitFor(WAIT);
    await page.keyboard.type("needle");
    const count = bar.locator(".terminal-find-count");
    // The typed command holds the word twice too: four matches, none current yet.
    await until(
      async () => (await count.textContent()) === "4+",
      "the count",
      STEP_MS,
      () => count.textContent(),
    );
    // Every match is marked; the current one in a colour of its own.
    const marks = () =>
      activePane()
        .locator(".terminal-find-mark")
        .evaluateAll((ds) => ds.map((d) => (d.classList.contains("is-current") ? "current" : "match")));
    await until(async () => (await marks()).length === 4, "four marks", STEP_MS, marks);
    await page.keyboard.press("Enter");
    assert.equal(await count.textContent(), "1/4");
    await until(async () => new Set(await marks()).size === 2, "the current mark apart", STEP_MS, marks);
    await page.keyboard.press("Shift+Enter");
    assert.equal(await count.textContent(), "4/4");
    await page.keyboard.type("zzz");
    await until(async () => (await count.textContent()) === "0 results", "no results", STEP_MS);
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    await until(async () => (await marks()).length === 0, "no marks", STEP_MS, marks);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await until(async () => (await marks()).length === 4, "the marks again", STEP_MS, marks);
    // Clear empties the field and the marks, and leaves the bar open with the field focused.
    await bar.getByRole("button", { name: "Clear", exact: true }).click();
    assert.equal(await field.inputValue(), "");
    await until(async () => (await marks()).length === 0, "no marks once cleared", STEP_MS, marks);
    assert.equal(await bar.getByRole("button", { name: "Clear", exact: true }).count(), 0);
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    await page.keyboard.type("needle");
    await until(async () => (await marks()).length === 4, "the marks of the word typed anew", STEP_MS, marks);
    await page.keyboard.press("Escape");
    await bar.waitFor({ state: "detached", ...WAIT });
    await until(async () => (await marks()).length === 0, "the marks gone with the bar", STEP_MS, marks);
  });

  // The ruler asks its screen's height at every draw; the pane answers it without laying out the
  // page, and a pane that shrinks still has its ruler as tall as its screen.
  it("the find marks' overview ruler keeps the screen's height when the pane is split down", async () => {
    await fresh();
    const first = page.locator(".terminal-tab-body:not([hidden]) .terminal-pane").first();
    const heights = () =>
      first.evaluate((pane) => {
        const screen = pane.querySelector(".xterm-screen");
        const ruler = pane.querySelector(".xterm-decoration-overview-ruler");
        return {
          laidOut: Math.round(screen.getBoundingClientRect().height),
          answered: screen.clientHeight,
          ruler: ruler ? parseFloat(ruler.style.height) : null,
        };
      });
    const shown = async () => JSON.stringify(await heights());
    const alike = (h) => h.ruler === h.laidOut && h.answered === h.laidOut;
    await until(async () => alike(await heights()), "the ruler as tall as the screen", STEP_MS, shown);
    const before = (await heights()).laidOut;
    await page.getByRole("button", { name: "More Terminal Options" }).click();
    await page.getByRole("menuitem", { name: "Split Down", exact: true }).click();
    await until(
      async () => {
        const h = await heights();
        return alike(h) && h.laidOut < before;
      },
      `the ruler as tall as the screen once split, below ${before} pixels`,
      STEP_MS,
      shown,
    );
  });

  it("types pasted and dropped paths quoted for the shell, so none runs its own command", async () => {
    await fresh();
    const folder = join(opened.work, "odd");
    await mkdir(folder, { recursive: true });
    const name = "it's $(touch x).txt";
    const file = join(folder, name);
    await writeFile(file, "odd\n");
    const url = `file://${encodeURI(file).replace(/'/g, "%27").replace(/\$/g, "%24")}`;
    await typeLine(`cd ${folder}`);
    await activePane().click();
    await page.keyboard.type("ls -1 ");
    await page.evaluate((url) => {
      const data = new DataTransfer();
      data.setData("text/uri-list", url);
      const target = document.querySelector(".terminal-tab-body:not([hidden]) .terminal-pane textarea");
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, url);
    await page.keyboard.type(" > listed.txt");
    await page.keyboard.press("Enter");
    const listed = join(folder, "listed.txt");
    await until(async () => (await readFile(listed, "utf8").catch(() => "")) === `${file}\n`, "ls to list the file");
    // Text that is not the clipboard's file list is pasted as it is.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "echo pasted-$((6*7)) > pasted.txt");
      const target = document.querySelector(".terminal-tab-body:not([hidden]) .terminal-pane textarea");
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.keyboard.press("Enter");
    await until(
      async () => (await readFile(join(folder, "pasted.txt"), "utf8").catch(() => "")) === "pasted-42\n",
      "the pasted command to run",
    );

    await page.keyboard.type("wc -c ");
    const data = await page.evaluateHandle((url) => {
      const d = new DataTransfer();
      d.setData("text/uri-list", url);
      return d;
    }, url);
    await activePane().locator(".xterm-screen").dispatchEvent("drop", { dataTransfer: data });
    await page.keyboard.type(" > counted.txt");
    await page.keyboard.press("Enter");
    const counted = join(folder, "counted.txt");
    await until(async () => (await readFile(counted, "utf8").catch(() => "")) === `4 ${file}\n`, "wc to read the file");
    assert.equal(await exists(join(folder, "x")), false);
    assert.equal(await exists(join(opened.tree, "x")), false);
  });

  it("follows the shell's folder, and a clicked file reference opens the file at its line and column", async () => {
    await fresh();
    await typeLine("cd /usr");
    const tab = tabs().first();
    await until(async () => ((await tab.getAttribute("title")) ?? "").endsWith("\n/usr"), "the tab's folder /usr");
    await printIn(opened.tree, "src/main.rs:12:5");
    await clickLine("src/main.rs:12:5");
    await statusAt("Ln 12, Col 5");
    // From the editor, the Terminal window's key gives the focus back to the shown window.
    await page.locator(".cm-editor .cm-content").first().click();
    await page.keyboard.press("Alt+F12");
    await until(
      () => page.evaluate(() => !!document.activeElement?.closest(".terminal-pane")),
      "the focus in the terminal",
      STEP_MS,
    );
  });

  it("a clicked file reference resolves against the shell's folder, below the root and at it", async () => {
    await fresh();
    await mkdir(join(opened.tree, "src", "gen"), { recursive: true });
    await writeFile(join(opened.tree, "src", "gen", "out.rs"), numbered("gen out "));
    // In src, store.rs is src/store.rs, not the root's store.rs.
    await printIn(join(opened.tree, "src"), "store.rs:5");
    await clickLine("store.rs:5");
    await currentLine("// src store 5");
    await statusAt("Ln 5, Col 1");
    // At the root, a path from the root opens even a file that no name search finds.
    await printIn(opened.tree, "src/gen/out.rs:3:2");
    await clickLine("src/gen/out.rs:3:2");
    await currentLine("// gen out 3");
    await statusAt("Ln 3, Col 2");
  });

  it("Scroll to End holds the view while output comes, and pressed again goes to the end", async () => {
    await fresh();
    const end = activePane().locator("xpath=..").getByRole("button", { name: "Scroll to End" });
    assert.equal(await end.getAttribute("aria-pressed"), "true");
    await end.click();
    await until(async () => (await end.getAttribute("aria-pressed")) === "false", "the view held", STEP_MS);
    const done = join(opened.work, "counted");
    await typeLine(`seq 70001 70400; touch ${done}`);
    await until(() => exists(done), "the output to be written", STEP_MS);
    // The find bar reads the pane's buffer: the last line is there once it counts it.
    await activePane().click();
    await page.keyboard.press("Meta+F");
    const field = page.getByRole("search").getByRole("textbox", { name: "Find" });
    const count = page.getByRole("search").locator(".terminal-find-count");
    await until(
      async () => {
        await field.fill("");
        await field.fill("70399");
        return (await count.textContent()) === "1+";
      },
      "the last lines drawn",
      STEP_MS,
    );
    await page.keyboard.press("Escape");
    assert.equal((await screen()).includes("70399"), false);
    await end.click();
    await until(async () => (await screen()).includes("70399"), "the end of the output", STEP_MS, screen);
    // The button follows the view once the scroll has settled.
    await until(async () => (await end.getAttribute("aria-pressed")) === "true", "following again", STEP_MS);
  });

  it("a theme change colours the open panes anew", async () => {
    await fresh();
    const colours = () =>
      page.evaluate(() => {
        const probe = document.createElement("div");
        probe.style.background = "var(--tk-editor-bg)";
        document.body.append(probe);
        const wanted = getComputedStyle(probe).backgroundColor;
        probe.remove();
        const viewport = document.querySelector(".terminal-tab-body:not([hidden]) .xterm-scrollable-element");
        return { wanted, drawn: viewport ? getComputedStyle(viewport).backgroundColor : "" };
      });
    const toggle = async () => {
      await page.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
      await page.getByRole("menuitemcheckbox", { name: "Dark Theme" }).click();
    };
    const before = await colours();
    assert.equal(before.drawn, before.wanted);
    await toggle();
    await until(
      async () => {
        const c = await colours();
        return c.wanted !== before.wanted && c.drawn === c.wanted;
      },
      "the pane in the new theme's colours",
      STEP_MS,
      async () => JSON.stringify(await colours()),
    );
    await toggle();
    await until(async () => (await colours()).drawn === before.wanted, "the first colours again", STEP_MS);
  });

  it("the Terminal settings page keeps the environment globally and the options it is given", async () => {
    await fresh();
    // Browse… picks a shell whose folder has a blank: the native dialog answers it.
    const shells = join(opened.work, "my shells");
    await mkdir(shells, { recursive: true });
    await symlink("/bin/bash", join(shells, "bash"));
    // More Terminal Options › Settings asks for the settings window at this page.
    const asked = page.waitForRequest(
      (r) => r.url().includes("/__ipc/invoke") && r.postDataJSON()?.cmd === "window_open_settings",
    );
    await page.getByRole("button", { name: "More Terminal Options" }).click();
    await page.getByRole("menuitem", { name: "Settings", exact: true }).click();
    assert.equal((await asked).postDataJSON().args.page, "tools.terminal");
    const settings = await openSettingsWindow(opened.browser.context, page, server);
    const picked = [];
    await settings.route("**/__ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd !== "pick_file_path") return route.continue();
      picked.push(body.args);
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ path: join(shells, "bash") }),
      });
    });
    await settings.locator(".tk-set-window-body").waitFor(WAIT);
    const nav = settings.getByRole("navigation", { name: "Settings pages" });
    const tools = nav.getByRole("button", { name: "Expand Tools", exact: true });
    if (await tools.count()) await tools.click();
    await nav.locator('[data-page-id="tools.terminal"]').click();
    const pane = settings.locator('.tk-set-page[data-page="tools.terminal"]');
    await pane.waitFor(WAIT);
    const env = pane.getByLabel("Environment variables");
    await env.fill("GREETING=hello there\nnot a line\n");
    await pane.getByLabel("Default Tab name").fill("Shell");
    await pane.getByRole("checkbox", { name: "Audible bell" }).uncheck();
    await pane.getByRole("button", { name: "Browse…" }).click();
    await until(
      async () => (await pane.getByLabel("Shell path").inputValue()).includes("my shells"),
      "the chosen shell",
    );
    assert.equal(picked[0]?.title, "Shell Path");
    await applySettings(settings);
    const global = (await call("editor_settings_get", { threadId: null })).global;
    const file = await readFile(global.path, "utf8");
    assert.match(file, /GREETING = "hello there"/);
    assert.match(file, /tab-name = "Shell"|tabName = "Shell"/);
    assert.ok(file.includes(`'${join(shells, "bash")}'`), "the shell path quoted as one word");
    // The keybindings link leads to the Keymap page.
    await pane.getByRole("button", { name: "Configure terminal keybindings" }).click();
    await settings.locator('.tk-set-page[data-page="keymap"]').waitFor(WAIT);
    await settings.close();

    // A new tab takes the name and the environment.
    await page.getByRole("button", { name: "New Tab" }).click();
    await until(async () => (await tabs().allTextContents()).includes("Shell"), "the tab named Shell", STEP_MS);
    await prompt();
    // It started, so the chosen shell's path was read back as one word.
    await typeLine("echo [$GREETING]");
    await seen("[hello there]");
    // The later cases open tabs as before.
    await setSetting("terminal.shellPath", "");
    await setSetting("terminal.tabName", "Local");
    await setSetting("terminal.env", {});
    await setSetting("terminal.audibleBell", true);
  });

  it("renames a tab, and asks before ending a program that runs in the tab it closes", async () => {
    await fresh();
    // The tab's own menu, by its name: Rename Session… opens the popup a double click opens.
    await tabs().first().click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Tab", exact: true });
    await menu.getByRole("menuitem", { name: "Rename Session…" }).waitFor(WAIT);
    assert.ok(await menu.getByRole("menuitem", { name: "Close Other Tabs" }).isDisabled());
    await menu.getByRole("menuitem", { name: "Rename Session…" }).click();
    const popup = page.getByRole("dialog", { name: "Rename tab" });
    await popup.waitFor(WAIT);
    // Escape in its field (the focus reaches it a moment after the popup shows).
    await popup.getByRole("textbox", { name: "Tab name" }).press("Escape");
    await popup.waitFor({ state: "detached", ...WAIT });
    await tabs().first().dblclick();
    const field = page.getByRole("dialog", { name: "Rename tab" }).getByRole("textbox", { name: "Tab name" });
    await field.fill("Work");
    await page.keyboard.press("Enter");
    await until(async () => (await tabs().allTextContents()).includes("Work"), "the renamed tab", STEP_MS);
    await tabs()
      .filter({ hasText: /^Work$/ })
      .click();
    const span = `601.${process.pid}`;
    await typeLine(`sleep ${span}`);
    await until(() => sleeping(span), "the sleep to run", STEP_MS, screen);
    const close = page.getByRole("button", { name: "Close Work", exact: true });
    const question = closeQuestion();
    await close.click();
    await question.getByText("Do you want to terminate the process 'bash'?").waitFor(WAIT);
    await question.getByRole("button", { name: "Cancel" }).click();
    assert.ok((await tabs().allTextContents()).includes("Work"));
    await close.click();
    await question.getByRole("button", { name: "Terminate" }).click();
    await until(async () => !(await tabs().allTextContents()).includes("Work"), "the tab to close", STEP_MS);
    await until(async () => !(await sleeping(span)), "the sleep to end with its tab", STEP_MS);
  });

  // Last: making a thread loads the page again, which ends every terminal.
  it("shows the terminals of the current thread only, and those of another when it is current", async () => {
    const threads = () => page.getByRole("complementary", { name: "Threads" });
    await createQuietThread(page, { name: "Other Work", projectId: "e2e-terminal-window", repo: opened.app }, STEP_MS);
    await threads().getByRole("row", { name: "Edit Work" }).click();
    // The window may be shown already after the reload (its first tab opens with it).
    const newTab = page.getByRole("button", { name: "New Tab" });
    if ((await newTab.count()) === 0) await page.locator("[data-tool-window-button=terminal]").click();
    await newTab.waitFor(WAIT);
    // That tab comes once the window has asked for the thread's folder: a New Tab clicked before it
    // comes is one more.
    await until(async () => (await tabs().count()) > 0, "the tab the window opens with", STEP_MS);
    for (let n = await tabs().count(); n < 2; n = await tabs().count()) {
      await newTab.click();
      await until(async () => (await tabs().count()) > n, "one more tab", STEP_MS);
    }
    const mine = await tabs().allTextContents();

    await threads().getByRole("row", { name: "Other Work" }).click();
    await until(async () => (await tabs().count()) < 2, "the other thread's terminals", STEP_MS);
    await threads().getByRole("row", { name: "Edit Work" }).click();
    await until(
      async () => JSON.stringify(await tabs().allTextContents()) === JSON.stringify(mine),
      "the thread's own tabs back",
      STEP_MS,
    );
  });
});
