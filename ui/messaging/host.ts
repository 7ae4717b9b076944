// The one way these modules reach the native core: a function that runs a
// named command with its arguments and resolves with the command's JSON
// result, or rejects with its error ({kind, message} or the bridge's text).
// In the page it is the web view's invoke; a Node tool passes its own.
export type { Invoke } from "../host/commands.js";
