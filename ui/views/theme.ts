// The colour scheme: the style sheet keys its colours on the root element's
// data-theme attribute; without it the system's preference decides.

export type ThemeName = "system" | "light" | "dark";

export function applyTheme(theme: string): void {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}
