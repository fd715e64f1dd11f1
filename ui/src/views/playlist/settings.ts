// The address the path box starts with on every run.
export const DEFAULT_PLAYLIST_URL =
  'https://raw.githubusercontent.com/lumtra-feeder/sources/main/live.txt'
