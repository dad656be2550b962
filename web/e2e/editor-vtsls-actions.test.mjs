// Extract Method, Optimize Imports and Reformat Code on TypeScript files with the real vtsls.
import { typescriptActions } from "./typescript-actions.mjs";

await typescriptActions("vtsls");
