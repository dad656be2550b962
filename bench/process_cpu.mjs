// CPU seconds of this benchmark's own processes and threads, from /proc: the node process (a bare
// page's feeder), the program with its agents and its threads by name, and the browser's processes by
// kind (renderer, GPU, network, browser). Taken around a draw, it shows what each side costs on the
// cores they share.
import { readdirSync, readFileSync } from "node:fs";

const TICK = 100; // USER_HZ on Linux

function stat(path) {
  try {
    const text = readFileSync(path, "utf8");
    // The command's name is in parentheses and may hold spaces.
    const close = text.lastIndexOf(")");
    const comm = text.slice(text.indexOf("(") + 1, close);
    const fields = text.slice(close + 2).split(" ");
    return {
      comm,
      ppid: Number(fields[1]),
      // With its children's that ended and were waited for (an agent's `cat` a draw).
      ticks:
        Number(fields[11]) +
        Number(fields[12]) +
        Number(fields[13]) +
        Number(fields[14]),
    };
  } catch {
    return null; // gone meanwhile
  }
}

function cmdline(pid) {
  try {
    // Chromium's children set their title, which joins their arguments with spaces.
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
  } catch {
    return [];
  }
}

// Which group a process is in, by the child of this process it descends from (itself if none).
function kindOf(pid, top, comm) {
  if (pid === process.pid) return "bench (node)";
  const args = cmdline(pid);
  if (/tarnwick/.test(top.comm))
    return pid === top.pid ? "program" : `program's child ${comm}`;
  const type = args.find((a) => a.startsWith("--type="))?.slice(7);
  if (!type && !/chrom/.test(comm)) return `pinned ${comm}`;
  if (type === "utility") {
    const service =
      args.find((a) => a.startsWith("--utility-sub-type="))?.slice(19) ?? "";
    return `browser ${service.split(".").pop() || "utility"}`;
  }
  return `browser ${type ?? comm}`;
}

function cores(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8").match(
      /Cpus_allowed_list:\s*(\S+)/,
    )?.[1];
  } catch {
    return null;
  }
}

// A process's threads; none once it is gone.
function tasks(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

// Read calls and bytes read of a thread, from its io counters.
function reads(path) {
  try {
    const io = readFileSync(path, "utf8");
    return Number(io.match(/syscr:\s*(\d+)/)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// Ticks by group, and the program's threads by name (digits dropped, so a session's threads group),
// with their read calls. A process pinned to the same cores as this one and not of its tree (the
// browser's renderers, forked by its zygote; an agent started in a session of its own) counts by
// its kind too.
export function cpuSnapshot() {
  const procs = new Map();
  const mine = cores(process.pid);
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(`/proc/${name}/stat`);
    if (s) procs.set(Number(name), { pid: Number(name), ...s });
  }
  const groups = {};
  const threads = {};
  // The browser's threads by process kind and name ("browser renderer: Compositor").
  const browserThreads = {};
  for (const p of procs.values()) {
    // The child of this process it descends from; none: not ours.
    let at = p;
    let top = null;
    while (at && at.pid !== process.pid) {
      top = at;
      at = procs.get(at.ppid);
    }
    if (!at) continue;
    const kind =
      at === p ? kindOf(p.pid, p, p.comm) : kindOf(p.pid, top, p.comm);
    groups[kind] = (groups[kind] ?? 0) + p.ticks;
    if (kind === "program") {
      for (const tid of tasks(p.pid)) {
        const t = stat(`/proc/${p.pid}/task/${tid}/stat`);
        if (!t) continue;
        const name = t.comm.replace(/[\d-]+$/, "");
        threads[name] = (threads[name] ?? 0) + t.ticks;
        threads[`${name} reads`] =
          (threads[`${name} reads`] ?? 0) +
          reads(`/proc/${p.pid}/task/${tid}/io`) * TICK;
      }
    }
    if (kind.startsWith("browser "))
      for (const tid of tasks(p.pid)) {
        const t = stat(`/proc/${p.pid}/task/${tid}/stat`);
        if (!t) continue;
        const name = `${kind}: ${t.comm.replace(/[\d-]+$/, "")}`;
        browserThreads[name] = (browserThreads[name] ?? 0) + t.ticks;
      }
  }
  return { groups, threads, browserThreads };
}

// Seconds from `a` to `b`, by group and by the program's thread, the busiest first; under 0.05 s left out.
export function cpuSeconds(a, b) {
  const diff = (x, y) =>
    Object.fromEntries(
      Object.keys(y)
        .map((k) => [k, Math.round(((y[k] - (x[k] ?? 0)) / TICK) * 100) / 100])
        .filter(([, s]) => s >= 0.05)
        .sort((p, q) => q[1] - p[1]),
    );
  return {
    groups: diff(a.groups, b.groups),
    threads: diff(a.threads, b.threads),
    browserThreads: diff(a.browserThreads, b.browserThreads),
  };
}

// `run`'s result and, when `on`, the CPU each group took while it ran, in seconds a second (cores).
export async function cpuRate(on, run) {
  if (!on) return { result: await run(), rate: null };
  const before = cpuSnapshot();
  const began = performance.now();
  const result = await run();
  const seconds = (performance.now() - began) / 1000;
  const { groups, browserThreads } = cpuSeconds(before, cpuSnapshot());
  const rate = Object.fromEntries(
    Object.entries({ ...groups, ...browserThreads }).map(([k, s]) => [
      k,
      Math.round((s / seconds) * 100) / 100,
    ]),
  );
  rate.all =
    Math.round(
      (Object.values(groups).reduce((a, b) => a + b, 0) / seconds) * 100,
    ) / 100;
  return { result, rate };
}
