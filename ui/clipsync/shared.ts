// The page's one ClipboardSync, on the web view's commands and events.

import { invoke, listen } from "../host";
import { ClipboardSync } from "./clipboard_sync.js";

export const clipboardSync = new ClipboardSync({ invoke, listen: (event, handler) => listen(event, handler) });
