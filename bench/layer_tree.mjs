// A page's composited layers as the compositor last drew them, each with the element it stands for and
// why it was composited (DevTools' LayerTree domain), for the typing benchmark's --layers: the layers
// a frame walks, page beside page.

// `onPage`: { send(method, params), on(method, fn) => off }, over one page's session. Answers the
// layers of the first tree the compositor reports once the domain is on (a frame is asked for, so
// a page at rest reports one too); the domain is left on.
async function reportedLayers(onPage) {
  let off;
  const reported = new Promise((resolve) => {
    off = onPage.on("LayerTree.layerTreeDidChange", ({ layers }) => {
      if (layers?.length) resolve(layers);
    });
  });
  await onPage.send("LayerTree.enable");
  await onPage.send("Runtime.evaluate", {
    expression: "new Promise((r) => requestAnimationFrame(() => r()))",
    awaitPromise: true,
  });
  const layers = await reported;
  off();
  return layers;
}

export async function pageLayers(onPage) {
  const layers = await reportedLayers(onPage);
  await onPage.send("DOM.enable");
  const described = new Map();
  const nodeOf = async (backendNodeId) => {
    if (!backendNodeId) return "";
    if (!described.has(backendNodeId)) {
      const { node } = await onPage
        .send("DOM.describeNode", { backendNodeId })
        .catch(() => ({ node: null }));
      let text = node ? node.nodeName.toLowerCase() : `#${backendNodeId}`;
      const attrs = node?.attributes ?? [];
      for (let i = 0; i < attrs.length; i += 2)
        if (attrs[i] === "id") text += `#${attrs[i + 1]}`;
        else if (attrs[i] === "class" && attrs[i + 1])
          text += `.${attrs[i + 1].trim().split(/\s+/).slice(0, 3).join(".")}`;
      described.set(backendNodeId, text);
    }
    return described.get(backendNodeId);
  };
  const out = [];
  // The compositor may report a layer twice in one tree.
  const seen = new Set();
  for (const layer of layers) {
    if (seen.has(layer.layerId)) continue;
    seen.add(layer.layerId);
    const { compositingReasonIds = [], compositingReasons = [] } = await onPage
      .send("LayerTree.compositingReasons", { layerId: layer.layerId })
      .catch(() => ({}));
    out.push({
      id: layer.layerId,
      parent: layer.parentLayerId,
      node: await nodeOf(layer.backendNodeId),
      // Placed by their transform, the offset left at 0.
      x: layer.offsetX + (layer.transform?.[12] ?? 0),
      y: layer.offsetY + (layer.transform?.[13] ?? 0),
      width: layer.width,
      height: layer.height,
      draws: layer.drawsContent,
      scrolls: !!layer.scrollRects?.length,
      reasons: compositingReasonIds.length
        ? compositingReasonIds
        : compositingReasons,
    });
  }
  await onPage.send("LayerTree.disable");
  await onPage.send("DOM.disable");
  return out;
}

// Each page's layer count, its layers that draw, and every layer with its element, size and reasons.
export function printLayers(pages) {
  for (const [name, layers] of pages) {
    const drawing = layers.filter((l) => l.draws).length;
    const byReason = new Map();
    for (const l of layers)
      for (const r of l.reasons.length ? l.reasons : ["(none given)"])
        byReason.set(r, (byReason.get(r) ?? 0) + 1);
    console.log(
      `${name}: ${layers.length} composited layers, ${drawing} of them drawing content; by reason: ${[
        ...byReason,
      ]
        .sort((a, b) => b[1] - a[1])
        .map(([r, n]) => `${r} ${n}`)
        .join(", ")}`,
    );
    for (const l of layers)
      console.log(
        `  ${l.id}${l.parent ? ` (in ${l.parent})` : ""} ${l.node || "-"} ${Math.round(l.width)}x${Math.round(l.height)} at ${Math.round(l.x)},${Math.round(l.y)}${l.draws ? " draws" : ""}${l.scrolls ? " scrolls" : ""}: ${l.reasons.join(", ") || "-"}`,
      );
  }
}

// What each drawing layer's display list holds, as the compositor got it: the count of each kind of
// drawing command (saves, clips and transforms stand for the paint chunks' changes of state). Answers
// [{ node, width, height, commands: Map(kind => count) }] for the layers that draw.
export async function layerCommands(onPage) {
  const layers = await reportedLayers(onPage);
  const out = [];
  for (const layer of layers.filter((l) => l.drawsContent)) {
    const snap = await onPage
      .send("LayerTree.makeSnapshot", { layerId: layer.layerId })
      .catch(() => null);
    if (!snap) continue;
    const { commandLog } = await onPage.send("LayerTree.snapshotCommandLog", {
      snapshotId: snap.snapshotId,
    });
    await onPage.send("LayerTree.releaseSnapshot", {
      snapshotId: snap.snapshotId,
    });
    const commands = new Map();
    for (const c of commandLog)
      commands.set(c.method, (commands.get(c.method) ?? 0) + 1);
    out.push({
      id: layer.layerId,
      width: layer.width,
      height: layer.height,
      commands,
    });
  }
  await onPage.send("LayerTree.disable");
  return out;
}
