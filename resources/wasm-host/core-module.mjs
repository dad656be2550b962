// What the host needs of a core module's binary before compiling it: the memories and tables it
// defines, and the same module with every memory's maximum lowered to the store's cap (added where
// the module has none), so that a growth past the cap is refused by the engine itself.
const MEMORY_SECTION = 5;
const TABLE_SECTION = 4;

function readU32(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    if (at >= bytes.length) throw new Error("a truncated core module");
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    if ((byte & 0x80) === 0) return { value, next: at };
    shift += 7;
    if (shift > 63) throw new Error("an over-long number in a core module");
  }
}

function writeU32(value) {
  const out = [];
  do {
    let byte = value & 0x7f;
    value = Math.floor(value / 128);
    if (value !== 0) byte |= 0x80;
    out.push(byte);
  } while (value !== 0);
  return out;
}

function* sections(bytes) {
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at];
    const size = readU32(bytes, at + 1);
    const end = size.next + size.value;
    if (end > bytes.length) throw new Error("a truncated core module");
    yield { id, start: at, body: size.next, end };
    at = end;
  }
}

function readMemories(bytes, section) {
  const count = readU32(bytes, section.body);
  let at = count.next;
  const limits = [];
  for (let i = 0; i < count.value; i++) {
    const flags = bytes[at++];
    const min = readU32(bytes, at);
    at = min.next;
    let max;
    if (flags & 1) {
      const read = readU32(bytes, at);
      max = read.value;
      at = read.next;
    }
    limits.push({ flags, min: min.value, max });
  }
  return limits;
}

export function coreModuleShape(bytes) {
  const shape = { memoryLimits: [], tables: 0 };
  for (const section of sections(bytes)) {
    if (section.id === MEMORY_SECTION) shape.memoryLimits = readMemories(bytes, section);
    else if (section.id === TABLE_SECTION) shape.tables = readU32(bytes, section.body).value;
  }
  return shape;
}

export function capMemories(bytes, capPages) {
  const parts = [];
  let copied = 0;
  for (const section of sections(bytes)) {
    if (section.id !== MEMORY_SECTION) continue;
    const body = [];
    const limits = readMemories(bytes, section);
    body.push(...writeU32(limits.length));
    for (const limit of limits) {
      // 64-bit memories keep their own limits: this engine refuses them anyway.
      const memory64 = (limit.flags & 4) !== 0;
      if (memory64) throw new Error("64-bit memories are not supported");
      const max = Math.min(limit.max ?? capPages, capPages);
      body.push(limit.flags | 1, ...writeU32(limit.min), ...writeU32(max));
    }
    parts.push(bytes.subarray(copied, section.start), Uint8Array.of(MEMORY_SECTION, ...writeU32(body.length), ...body));
    copied = section.end;
  }
  if (parts.length === 0) return bytes;
  parts.push(bytes.subarray(copied));
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
