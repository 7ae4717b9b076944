// The settings section that lets Quib read the address of the browser in
// front. Browsers show their address to other programs only through the
// desktop's accessibility support, so the choice turns that support on; the
// line under it says what that means.

export const BROWSER_ADDRESS_LABEL = "Read the address from browsers";
export const BROWSER_ADDRESS_NOTE =
  "This turns on the desktop’s accessibility support, which other programs you run can read too. " +
  "Browsers that are already open must be restarted.";

export interface BrowserAddressOptionProps {
  checked: boolean;
  onChange: (on: boolean) => void;
}

export function BrowserAddressOption({ checked, onChange }: BrowserAddressOptionProps) {
  return (
    <section class="stack tight">
      <h2>Browsers</h2>
      <label class="check">
        <input
          type="checkbox"
          checked={checked}
          aria-describedby="browser-address-note"
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
        {BROWSER_ADDRESS_LABEL}
      </label>
      <p id="browser-address-note" class="muted small">
        {BROWSER_ADDRESS_NOTE}
      </p>
    </section>
  );
}
