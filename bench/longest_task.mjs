// The longest task of the renderers' main threads, from a trace (the Long Tasks API sees only tasks
// over 50 ms; a trace gives the longest whatever its length).

// Traces over `cdp` (a CDP session of a page); stop() answers the longest task in milliseconds (0
// when the trace could not be read back: a Long Tasks figure stands alone then, and says so).
export async function traceTasksOn(cdp, detach = false) {
  await cdp.send("Tracing.start", {
    transferMode: "ReturnAsStream",
    traceConfig: {
      includedCategories: ["disabled-by-default-devtools.timeline"],
    },
  });
  return () =>
    readLongest(cdp, detach).catch((e) => {
      console.log(
        `the trace could not be read (${e.message}): tasks under 50 ms are not seen`,
      );
      return 0;
    });
}

// The same over a CDP session of its own on `page`.
export async function traceTasks(page) {
  return traceTasksOn(await page.context().newCDPSession(page), true);
}

async function readLongest(cdp, detach) {
  const complete = new Promise((resolve) =>
    cdp.once("Tracing.tracingComplete", resolve),
  );
  await cdp.send("Tracing.end");
  const { stream } = await complete;
  // One event a line: only the tasks and the thread names are kept (the whole trace of a long
  // phase is larger than a string may be).
  const events = [];
  let rest = "";
  const take = (line) => {
    if (!line.includes('"RunTask"') && !line.includes('"thread_name"')) return;
    const json = line
      .replace(/^\{"traceEvents":\[/, "")
      .replace(/^,/, "")
      .replace(/,$/, "");
    try {
      events.push(JSON.parse(json));
    } catch {
      // The closing line of the list, or a line that is not one event.
    }
  };
  for (;;) {
    const r = await cdp.send("IO.read", { handle: stream, size: 1 << 22 });
    const lines = (
      rest +
      (r.base64Encoded ? Buffer.from(r.data, "base64").toString() : r.data)
    ).split("\n");
    rest = lines.pop();
    for (const line of lines) take(line);
    if (r.eof) break;
  }
  take(rest);
  await cdp.send("IO.close", { handle: stream });
  if (detach) await cdp.detach();
  const mains = new Set(
    events
      .filter(
        (e) =>
          e.ph === "M" &&
          e.name === "thread_name" &&
          e.args?.name === "CrRendererMain",
      )
      .map((e) => `${e.pid}:${e.tid}`),
  );
  let longest = 0;
  for (const e of events)
    if (e.name === "RunTask" && e.ph === "X" && mains.has(`${e.pid}:${e.tid}`))
      longest = Math.max(longest, e.dur / 1000);
  return longest;
}
