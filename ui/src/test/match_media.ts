// Arco's grid lays forms out by media queries, which jsdom does not have: a query that never
// matches. Imported for its effect.
window.matchMedia ??= ((query: string) => ({
  matches: false,
  media: query,
  addListener() {},
  removeListener() {},
  addEventListener() {},
  removeEventListener() {},
})) as unknown as typeof window.matchMedia
