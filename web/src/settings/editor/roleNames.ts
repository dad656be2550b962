// The catalog key of a role's readable name: its id with the words joined. Apart from the rules, which
// every window loads: these texts come with the settings pages that show them.
export const roleNameKey = (role: string) =>
  `editorPages.ui.role.${role.replace(/-(\w)/g, (_, c: string) => c.toUpperCase())}`;
