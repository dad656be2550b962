// The JavaScript plugins' interpreter (QuickJS behind wit-dylib) gives a u32 to the script as a
// signed number (2^32 - 1 arrives as -1) and takes a number above 2^31 - 1 back as 2^31 - 1. Its
// f64 calls carry every u32 exactly, so the bindings' u32 calls are sent through them: the script
// sees 2^32 - 1, and a u32 it answers, from -2^31 to 2^32 - 1, reaches the workbench as the canonical
// ABI's JavaScript form reads it (modulo 2^32).

// Which instance's exports each exported function came from.
export function createExportIndex() {
  const owners = new WeakMap();
  return {
    add(exports) {
      for (const value of Object.values(exports)) if (typeof value === "function") owners.set(value, exports);
    },
    ownerOf: (fn) => (typeof fn === "function" ? owners.get(fn) : undefined),
  };
}

// The import object of a core module, its u32 calls into an interpreter that has f64 ones routed
// through those; any other import object as it is.
export function exactU32Imports(imports, index) {
  const env = imports?.env;
  if (!env) return imports;
  const push = env.wit_dylib_push_u32;
  const pop = env.wit_dylib_pop_u32;
  const owner = index.ownerOf(push) ?? index.ownerOf(pop);
  const pushF64 = owner?.wit_dylib_push_f64;
  const popF64 = owner?.wit_dylib_pop_f64;
  if (typeof pushF64 !== "function" || typeof popF64 !== "function") return imports;
  const routed = { ...env };
  if (typeof push === "function") routed.wit_dylib_push_u32 = (cx, value) => pushF64(cx, value >>> 0);
  if (typeof pop === "function") routed.wit_dylib_pop_u32 = (cx) => popF64(cx) >>> 0;
  return { ...imports, env: routed };
}
