// A page's CPU profile read by function, per key typed: the typing benchmark's and the frames probe's
// comparison of the workbench with the bare page.

const frameName = ({ functionName, url, lineNumber, columnNumber }) =>
  `${functionName || "(anonymous)"} ${(url ?? "").split("/").pop()}:${lineNumber + 1}:${columnNumber + 1}`;

// Self and inclusive ms a key by function (a function on the stack twice counts once).
export function profileTimes({ nodes, samples, timeDeltas }, keys) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const self = new Map();
  const total = new Map();
  for (let i = 0; i < samples.length; i++) {
    const ms = (timeDeltas[i + 1] ?? 0) / 1000 / keys;
    const name = frameName(byId.get(samples[i]).callFrame);
    self.set(name, (self.get(name) ?? 0) + ms);
    const seen = new Set();
    for (let at = samples[i]; at !== undefined; at = parent.get(at)) {
      const key = frameName(byId.get(at).callFrame);
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + ms);
    }
  }
  return { self, total };
}

// A CPU profile of `page`, started now. The function it answers stops it and prints to stderr the
// `count` costliest functions by self and by inclusive time, in ms, headed with `when`.
export async function startProfile(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  return async (when, count) => {
    const { profile } = await cdp.send("Profiler.stop");
    const { self, total } = profileTimes(profile, 1);
    for (const [kind, times] of [
      ["self", self],
      ["inclusive", total],
    ]) {
      console.error(`costliest functions by ${kind} time ${when}, ms:`);
      for (const [k, t] of [...times]
        .sort((a, b) => b[1] - a[1])
        .slice(0, count))
        console.error(`${t.toFixed(0).padStart(7)}  ${k}`);
    }
    await cdp.detach();
  };
}

// The `count` costliest functions of each page, by self and by inclusive time, each beside the other
// pages' time in it; then each page's idle, program and garbage collector time.
export function compareProfiles(pages, count) {
  for (const kind of ["self", "total"]) {
    console.log(
      `functions by ${kind === "self" ? "self" : "inclusive"} time, ms a key (${pages.map((p) => p.name).join(" | ")}):`,
    );
    for (const [i, p] of pages.entries()) {
      const others = pages.filter((_, j) => j !== i);
      console.log(`  top of ${p.name}:`);
      const rows = [...p.times[kind]]
        .filter(([k]) => !/^\((root|program|idle)\)/.test(k))
        .sort((a, b) => b[1] - a[1])
        .slice(0, count);
      for (const [k, v] of rows)
        console.log(
          `    ${v.toFixed(3)} | ${others.map((o) => (o.times[kind].get(k) ?? 0).toFixed(3)).join(" | ")}  ${k}`,
        );
    }
  }
  const own = (p, name) => (p.times.self.get(`(${name}) :0:0`) ?? 0).toFixed(2);
  for (const p of pages)
    console.log(
      `  ${p.name}: idle ${own(p, "idle")}, program ${own(p, "program")}, garbage collector ${own(p, "garbage collector")} ms a key`,
    );
}

// Bytes a key allocated by function (self), from a sampling heap profile.
export function heapBytes({ head }, keys) {
  const self = new Map();
  let all = 0;
  const walk = (node) => {
    const name = frameName(node.callFrame);
    self.set(name, (self.get(name) ?? 0) + node.selfSize / keys);
    all += node.selfSize / keys;
    for (const c of node.children ?? []) walk(c);
  };
  walk(head);
  return { self, all };
}

// The `count` functions of each page that allocate the most a key, beside the others' bytes.
export function compareHeaps(pages, count) {
  console.log(
    `allocated a key, bytes (${pages.map((p) => `${p.name} ${Math.round(p.bytes.all)}`).join(" | ")}):`,
  );
  for (const [i, p] of pages.entries()) {
    const others = pages.filter((_, j) => j !== i);
    console.log(`  top of ${p.name}:`);
    for (const [name, b] of [...p.bytes.self]
      .sort((x, y) => y[1] - x[1])
      .slice(0, count))
      console.log(
        `    ${Math.round(b).toString().padStart(7)} ${others
          .map((o) =>
            Math.round(o.bytes.self.get(name) ?? 0)
              .toString()
              .padStart(7),
          )
          .join(" ")}  ${name}`,
      );
  }
}
