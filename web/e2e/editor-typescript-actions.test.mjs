// Extract Method, Optimize Imports and Reformat Code on TypeScript files with the real
// typescript-language-server.
import { typescriptActions } from "./typescript-actions.mjs";

await typescriptActions("typescript-language-server");
