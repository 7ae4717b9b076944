// The short list of recent queries, kept in the web view's local storage so
// that the request view can offer them again. Newest first, lower-case and
// trimmed, without duplicates, at most six.

export const RECENT_KEY = "quib.recent";
export const RECENT_MAX = 6;

export function loadRecent(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(RECENT_KEY) ?? "null");
    return Array.isArray(parsed) ? (parsed.slice(0, RECENT_MAX) as string[]) : [];
  } catch {
    return [];
  }
}

export function rememberQuery(query: string): void {
  const entry = query.toLowerCase().trim();
  if (entry === "") return;
  try {
    const next = [entry, ...loadRecent().filter((old) => old !== entry)].slice(0, RECENT_MAX);
    localStorage.setItem(RECENT_KEY, JSON.stringify(next));
  } catch {
    // Storage full or unavailable: the list just does not change.
  }
}
