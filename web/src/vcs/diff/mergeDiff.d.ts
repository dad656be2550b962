// The merge package's diff alone, as a copy of its module of its own (see lineCodes.ts).
declare module "@codemirror/merge?diff" {
  export { Change, diff, type DiffConfig } from "@codemirror/merge";
}
