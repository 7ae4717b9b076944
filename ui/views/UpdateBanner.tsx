// The strip at the bottom of the card that will report the updater's state.
// The updater does not exist yet, so there is never anything to report.

export function UpdateBanner() {
  return null;
}
