// Top-level view. Placeholder card until the real views exist.
export function App() {
  return (
    <main class="card">
      <h1>Quib Security</h1>
    </main>
  );
}
