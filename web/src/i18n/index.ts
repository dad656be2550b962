// English texts of the built-in catalog, merged from every area's file under ./en.
type Catalog = Record<string, string>;

const modules = import.meta.glob<{ default: Catalog }>("./en/*.ts", { eager: true });
const catalog: Catalog = {};
for (const mod of Object.values(modules)) Object.assign(catalog, mod.default);

// The text of `key` with its {name} placeholders filled; an unknown key reads as itself.
export function text(key: string, params?: Record<string, unknown>): string {
  const template = catalog[key] ?? key;
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function useText(): typeof text {
  return text;
}
