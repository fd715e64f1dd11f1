// The key-value settings store kept in the application data folder. Errors are ignored on
// purpose: a failed get counts as absent, a failed set or save leaves the page as it is.
import { service } from './bridge'

export class SettingsStore {
  constructor(readonly path: string) {}

  async get<T = unknown>(key: string): Promise<T | null> {
    try {
      return ((await service('store_get', { path: this.path, key })) ?? null) as T | null
    } catch {
      return null
    }
  }

  async set(key: string, value: unknown): Promise<void> {
    try {
      await service('store_set', { path: this.path, key, value })
    } catch {
      // left as it is
    }
  }

  async save(): Promise<void> {
    try {
      await service('store_save', { path: this.path })
    } catch {
      // left as it is
    }
  }
}

export const settings = new SettingsStore('.settings.dat')
