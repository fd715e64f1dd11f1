import type { Configuration } from './store'

// An empty configuration as the native side answers it, with the given members in place.
export const config = (more: Partial<Configuration> = {}): Configuration => ({
  sites: [],
  lives: [],
  parses: null,
  flags: null,
  ijk: null,
  rules: null,
  ads: null,
  warningText: null,
  ...more,
})
