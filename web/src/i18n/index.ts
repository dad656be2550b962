// The text catalog: English texts merged from each area's map, looked up by key with {name}
// placeholders. A missing key shows the key itself.
import components from "./en/components";

const catalog: Record<string, string> = { ...components };

export function text(key: string, params?: Record<string, string | number>): string {
  const template = catalog[key] ?? key;
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => (name in params ? String(params[name]) : whole));
}

export function useText(): typeof text {
  return text;
}
