// A page's live heap after two full collections, for the typing benchmark's --snapshot: V8's heap
// snapshot (DevTools' HeapProfiler) read into groups by count, own and retained size, with the paths
// that keep the biggest of them, and Blink's side beside it (DOM counters, style sheets, the page's
// elements not drawn).

// `onPage`: { send(method, params), on(method, fn) => off, evaluate(expression) }. Answers the
// snapshot's text and the page's own counts.
export async function takeSnapshot(onPage) {
  await onPage.send("HeapProfiler.enable");
  await onPage.send("HeapProfiler.collectGarbage");
  await onPage.send("HeapProfiler.collectGarbage");
  const usage = await onPage.send("Runtime.getHeapUsage");
  const dom = await onPage.send("Memory.getDOMCounters").catch(() => null);
  const page = await onPage.evaluate(`(${PAGE_COUNTS})()`);
  const chunks = [];
  const off = onPage.on("HeapProfiler.addHeapSnapshotChunk", ({ chunk }) =>
    chunks.push(chunk),
  );
  await onPage.send("HeapProfiler.takeHeapSnapshot", {
    reportProgress: false,
    captureNumericValue: false,
  });
  off();
  await onPage.send("HeapProfiler.disable");
  return { text: chunks.join(""), usage, dom, page };
}

// Run in the page: style sheets and their rules by where they come from, elements by whether they
// are drawn, and the biggest subtrees that are not drawn (kept mounted while nothing shows them).
const PAGE_COUNTS = () => {
  const sheets = [];
  for (const sheet of document.styleSheets) {
    let rules = 0;
    try {
      rules = sheet.cssRules.length;
    } catch {
      rules = -1;
    }
    const owner = sheet.ownerNode;
    const from =
      sheet.href ??
      (owner?.dataset?.viteDevId ||
        `${owner?.nodeName?.toLowerCase()} ${(owner?.textContent ?? "").length} chars`);
    sheets.push({ from, rules });
  }
  const adopted = document.adoptedStyleSheets?.length ?? 0;
  const all = [...document.getElementsByTagName("*")];
  const hidden = all.filter((e) => !e.checkVisibility());
  // The topmost hidden elements: a hidden element whose parent is drawn.
  const tops = hidden
    .filter((e) => e.parentElement?.checkVisibility())
    .map((e) => ({
      element: `${e.nodeName.toLowerCase()}${e.id ? `#${e.id}` : ""}${
        typeof e.className === "string" && e.className
          ? `.${e.className.trim().split(/\s+/).slice(0, 3).join(".")}`
          : ""
      }`,
      nodes: e.getElementsByTagName("*").length + 1,
    }))
    .sort((a, b) => b.nodes - a.nodes);
  return {
    elements: all.length,
    hidden: hidden.length,
    hiddenTops: tops.slice(0, 12),
    sheets,
    adopted,
    rules: sheets.reduce((n, s) => n + Math.max(0, s.rules), 0),
  };
};

// The snapshot read into flat arrays, with each node's dominator and retained size (weak edges left
// out, as DevTools does).
export function readSnapshot(text) {
  const snap = JSON.parse(text);
  const meta = snap.snapshot.meta;
  const nf = meta.node_fields;
  const ef = meta.edge_fields;
  const NF = nf.length;
  const EF = ef.length;
  const nodeTypes = meta.node_types[0];
  const edgeTypes = meta.edge_types[0];
  const { nodes, edges, strings } = snap;
  const n = nodes.length / NF;
  const TYPE = nf.indexOf("type");
  const NAME = nf.indexOf("name");
  const SIZE = nf.indexOf("self_size");
  const ECOUNT = nf.indexOf("edge_count");
  const ETYPE = ef.indexOf("type");
  const ENAME = ef.indexOf("name_or_index");
  const ETO = ef.indexOf("to_node");
  const WEAK = edgeTypes.indexOf("weak");
  const SHORTCUT = edgeTypes.indexOf("shortcut");
  const firstEdge = new Uint32Array(n + 1);
  for (let i = 0, e = 0; i < n; i++) {
    firstEdge[i] = e;
    e += nodes[i * NF + ECOUNT];
  }
  firstEdge[n] = edges.length / EF;
  const to = (e) => edges[e * EF + ETO] / NF;
  const strong = (e) => {
    const t = edges[e * EF + ETYPE];
    return t !== WEAK && t !== SHORTCUT;
  };
  // Predecessors over strong edges.
  const predCount = new Uint32Array(n + 1);
  for (let i = 0; i < n; i++)
    for (let e = firstEdge[i]; e < firstEdge[i + 1]; e++)
      if (strong(e)) predCount[to(e) + 1]++;
  for (let i = 0; i < n; i++) predCount[i + 1] += predCount[i];
  const preds = new Uint32Array(predCount[n]);
  const fill = predCount.slice();
  for (let i = 0; i < n; i++)
    for (let e = firstEdge[i]; e < firstEdge[i + 1]; e++)
      if (strong(e)) preds[fill[to(e)]++] = i;
  // Post order from the root (node 0), iterative.
  const order = new Int32Array(n).fill(-1);
  const post = new Uint32Array(n);
  let count = 0;
  const stack = new Uint32Array(n);
  const cursor = new Uint32Array(n);
  const seen = new Uint8Array(n);
  let sp = 0;
  stack[sp++] = 0;
  seen[0] = 1;
  cursor[0] = firstEdge[0];
  while (sp) {
    const v = stack[sp - 1];
    let pushed = false;
    while (cursor[v] < firstEdge[v + 1]) {
      const e = cursor[v]++;
      if (!strong(e)) continue;
      const w = to(e);
      if (seen[w]) continue;
      seen[w] = 1;
      cursor[w] = firstEdge[w];
      stack[sp++] = w;
      pushed = true;
      break;
    }
    if (!pushed) {
      sp--;
      order[v] = count;
      post[count++] = v;
    }
  }
  // Dominators (Cooper, Harvey and Kennedy), on post-order numbers.
  const UNDEF = 0xffffffff;
  const idom = new Uint32Array(count).fill(UNDEF);
  const root = order[0];
  idom[root] = root;
  const intersect = (a, b) => {
    while (a !== b) {
      while (a < b) a = idom[a];
      while (b < a) b = idom[b];
    }
    return a;
  };
  for (let changed = true; changed;) {
    changed = false;
    for (let k = count - 1; k >= 0; k--) {
      if (k === root) continue;
      const v = post[k];
      let d = UNDEF;
      for (let p = predCount[v]; p < predCount[v + 1]; p++) {
        const u = order[preds[p]];
        if (u < 0 || idom[u] === UNDEF) continue;
        d = d === UNDEF ? u : intersect(u, d);
      }
      if (d !== UNDEF && idom[k] !== d) {
        idom[k] = d;
        changed = true;
      }
    }
  }
  const retained = new Float64Array(n);
  const dominator = new Int32Array(n).fill(-1);
  for (let k = 0; k < count; k++)
    retained[post[k]] = nodes[post[k] * NF + SIZE];
  for (let k = 0; k < count; k++) {
    const v = post[k];
    if (k === root) continue;
    const d = post[idom[k]];
    dominator[v] = d;
    retained[d] += retained[v];
  }
  const typeOf = (i) => nodeTypes[nodes[i * NF + TYPE]];
  const nameOf = (i) => strings[nodes[i * NF + NAME]];
  const sizeOf = (i) => nodes[i * NF + SIZE];
  const edgesOf = function* (i) {
    for (let e = firstEdge[i]; e < firstEdge[i + 1]; e++) {
      const type = edgeTypes[edges[e * EF + ETYPE]];
      const nameOrIndex = edges[e * EF + ENAME];
      yield {
        type,
        name:
          type === "element" || type === "hidden"
            ? String(nameOrIndex)
            : strings[nameOrIndex],
        to: to(e),
      };
    }
  };
  const predsOf = (i) => preds.subarray(predCount[i], predCount[i + 1]);
  return {
    n,
    reached: count,
    typeOf,
    nameOf,
    sizeOf,
    edgesOf,
    predsOf,
    retained,
    dominator,
  };
}

// DevTools' grouping of a node: an object by its constructor's name, the rest by their type.
function groupOf(s, i) {
  const type = s.typeOf(i);
  const name = s.nameOf(i);
  if (name.startsWith("system / "))
    return name.split(" ").slice(0, 3).join(" ");
  if (type === "object" || type === "native") return name.split(" ")[0];
  if (type === "hidden" || type === "code" || type === "object shape")
    return `(${type}) ${name.split(" ").slice(0, 3).join(" ")}`;
  return `(${type})`;
}

// The script a node belongs to: a function's by its shared info's `script` edge, a closure's by its
// shared info's, any other node's by the nearest of its dominators that has one.
function scriptOf(s, i, cache) {
  const path = [];
  let v = i;
  let found = null;
  const named = (script) =>
    s.nameOf(script).replace(/^system \/ Script \/ ?/, "") || "(no name)";
  for (; v > 0; v = s.dominator[v]) {
    if (cache.has(v)) {
      found = cache.get(v);
      break;
    }
    path.push(v);
    for (const e of s.edgesOf(v)) {
      if (e.name === "script" && s.nameOf(e.to).startsWith("system / Script"))
        found = named(e.to);
      else if (e.name === "shared" && s.typeOf(v) === "closure")
        for (const f of s.edgesOf(e.to))
          if (f.name === "script") found = named(f.to);
      if (found) break;
    }
    if (found) break;
  }
  found ??= "(none)";
  for (const p of path) cache.set(p, found);
  return found;
}

const kb = (b) => `${(b / 1024).toFixed(0)} KB`;

// A retainer path from the root to `i`, by dominators, named by edges.
function pathTo(s, i) {
  const chain = [];
  for (let v = i; v > 0 && chain.length < 14; v = s.dominator[v]) chain.push(v);
  chain.reverse();
  let parent = 0;
  const parts = [];
  for (const v of chain) {
    let via = "";
    for (const e of s.edgesOf(parent))
      if (e.to === v) {
        via = e.name;
        break;
      }
    parts.push(`${via ? `.${via}` : ""}→${s.nameOf(v).slice(0, 40)}`);
    parent = v;
  }
  return parts.join(" ");
}

// The summary of a snapshot, as lines.
export function summarize(name, taken, top = 25) {
  const s = readSnapshot(taken.text);
  const out = [];
  let total = 0;
  for (let i = 0; i < s.n; i++) total += s.sizeOf(i);
  out.push(
    `${name}: V8 heap used ${kb(taken.usage.usedSize)} of ${kb(taken.usage.totalSize)} after two full collections; snapshot ${s.n} nodes (${s.reached} reached), ${kb(total)} own size`,
  );
  if (taken.dom)
    out.push(
      `  DOM counters: ${taken.dom.nodes} nodes, ${taken.dom.documents} documents, ${taken.dom.jsEventListeners} listeners`,
    );
  const p = taken.page;
  out.push(
    `  elements ${p.elements}, not drawn ${p.hidden}; ${p.sheets.length} style sheets (${p.adopted} adopted), ${p.rules} rules`,
  );
  for (const sh of p.sheets.filter((x) => x.rules > 50))
    out.push(`    sheet ${sh.from.slice(0, 80)}: ${sh.rules} rules`);
  for (const h of p.hiddenTops)
    out.push(`    not drawn: ${h.element} (${h.nodes} elements)`);
  const groups = new Map();
  const add = (key, i) => {
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { count: 0, self: 0, retained: 0 }));
    g.count++;
    g.self += s.sizeOf(i);
  };
  for (let i = 0; i < s.n; i++)
    if (s.dominator[i] >= 0 || i === 0) add(groupOf(s, i), i);
  // A group's retained size: its nodes' retained sizes, those dominated by another of the group left out.
  for (let i = 0; i < s.n; i++) {
    if (s.dominator[i] < 0) continue;
    const key = groupOf(s, i);
    let inner = false;
    for (let d = s.dominator[i]; d > 0; d = s.dominator[d])
      if (groupOf(s, d) === key) {
        inner = true;
        break;
      }
    if (!inner) groups.get(key).retained += s.retained[i];
  }
  const sorted = [...groups].sort((a, b) => b[1].self - a[1].self);
  out.push(`  groups by own size (count, own, retained):`);
  for (const [key, g] of sorted.slice(0, top))
    out.push(
      `    ${key.slice(0, 60).padEnd(60)} ${String(g.count).padStart(7)} ${kb(g.self).padStart(9)} ${kb(g.retained).padStart(9)}`,
    );
  out.push(`  groups by count:`);
  for (const [key, g] of [...groups]
    .sort((a, b) => b[1].count - a[1].count)
    .slice(0, 15))
    out.push(
      `    ${key.slice(0, 60).padEnd(60)} ${String(g.count).padStart(7)} ${kb(g.self).padStart(9)}`,
    );
  // What each script keeps: its functions' code and data, and what its closures and module scopes
  // hold alone (by dominators), its source apart.
  const cache = new Map();
  const byScript = new Map();
  for (let i = 1; i < s.n; i++) {
    if (s.dominator[i] < 0) continue;
    const script = scriptOf(s, i, cache);
    const g = byScript.get(script) ?? {
      count: 0,
      self: 0,
      code: 0,
      codeSelf: 0,
    };
    const source =
      s.typeOf(i) === "string" || s.nameOf(i) === "system / ExternalStringData";
    if (!source || !s.nameOf(s.dominator[i]).startsWith("system / Script")) {
      g.count++;
      g.self += s.sizeOf(i);
      if (s.typeOf(i) === "code") {
        g.code++;
        g.codeSelf += s.sizeOf(i);
      }
    }
    byScript.set(script, g);
  }
  out.push(
    `  by script, its source left out (nodes, own size; of them compiled code and its data):`,
  );
  for (const [key, g] of [...byScript]
    .sort((a, b) => b[1].self - a[1].self)
    .slice(0, top))
    out.push(
      `    ${key
        .replace(/^.*\/assets\//, "")
        .slice(0, 60)
        .padEnd(
          60,
        )} ${String(g.count).padStart(7)} ${kb(g.self).padStart(9)}  ${String(g.code).padStart(7)} ${kb(g.codeSelf).padStart(9)}`,
    );
  // The biggest retainers that are not the window or the roots themselves: nodes retaining much
  // whose dominator retains not much more (the tip where a big subtree hangs).
  const big = [];
  for (let i = 1; i < s.n; i++) {
    if (s.dominator[i] < 0 || s.retained[i] < 200 * 1024) continue;
    const type = s.typeOf(i);
    if (type === "synthetic") continue;
    big.push(i);
  }
  big.sort((a, b) => s.retained[b] - s.retained[a]);
  out.push(
    `  the biggest retained subtrees (retained, node, path by dominators):`,
  );
  for (const i of big.slice(0, top * 2))
    out.push(
      `    ${kb(s.retained[i]).padStart(9)} ${s.typeOf(i)} ${s.nameOf(i).slice(0, 50)} :: ${pathTo(s, i)}`,
    );
  return out;
}
