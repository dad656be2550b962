// The text catalog: the English texts of every area's map under en/, looked up by key with {name}
// placeholders. A missing key shows the key itself.
const maps = import.meta.glob<{ default: Record<string, string> }>("./en/*.ts", { eager: true });

const catalog: Record<string, string> = Object.assign({}, ...Object.values(maps).map((m) => m.default));

export function text(key: string, params?: Record<string, string | number>): string {
  const template = catalog[key] ?? key;
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => (name in params ? String(params[name]) : whole));
}

export function useText(): typeof text {
  return text;
}
