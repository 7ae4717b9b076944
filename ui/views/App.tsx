// Top-level view. A placeholder card until the real views exist: it shows
// that the page reaches the core (a command and its answer) and hears its
// events.
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../host";
import { errorText } from "./error_text";

export function App() {
  const [deviceKey, setDeviceKey] = useState("…");
  const [lastView, setLastView] = useState("");

  useEffect(() => {
    invoke<string>("device_public_key")
      .then(setDeviceKey)
      .catch((error: unknown) => setDeviceKey(errorText(error) || "unavailable"));
    const stopView = listen<string>("quib://view", setLastView);
    const stopLock = listen("quib://lock", () => setLastView("locked"));
    return () => {
      stopView();
      stopLock();
    };
  }, []);

  return (
    <main class="card">
      <h1>Quib Security</h1>
      <p class="label">This device</p>
      <p class="mono" data-testid="device-key">{deviceKey}</p>
      <p class="label">Last request</p>
      <p data-testid="last-view">{lastView || "none yet"}</p>
    </main>
  );
}
