// Texts of what the page does for plugins.
export default {
  "plugins.usageNotSent": "Usage events could not be sent to the plugins",
  "plugins.frameColorNotSent": "The plugin theme's frame colour could not be set",
} satisfies Record<string, string>;
