import { describe, expect, it } from 'vitest'
import { SettingsStore } from './settings'
import { fake_bridge } from '../test/fake_bridge'

describe('SettingsStore', () => {
  it('reads and writes through the store of its file', async () => {
    const values: Record<string, unknown> = { LUMTRA_SOURCE: '{"sites":[]}' }
    const calls = fake_bridge({
      store_get: ({ key }) => values[key] ?? null,
      store_set: ({ key, value }) => void (values[key] = value),
      store_save: () => null,
    })
    const store = new SettingsStore('.settings.dat')
    expect(await store.get('LUMTRA_SOURCE')).toBe('{"sites":[]}')
    expect(await store.get('LUMTRA_MERGIN_SOURCE')).toBeNull()
    await store.set('LUMTRA_MERGIN_SOURCE', 'text')
    await store.save()
    expect(values.LUMTRA_MERGIN_SOURCE).toBe('text')
    expect(calls.map((call) => [call.name, call.args.path])).toEqual([
      ['store_get', '.settings.dat'],
      ['store_get', '.settings.dat'],
      ['store_set', '.settings.dat'],
      ['store_save', '.settings.dat'],
    ])
  })

  it('ignores every failure of the native store', async () => {
    const fail = () => Promise.reject('disk full')
    fake_bridge({ store_get: fail, store_set: fail, store_save: fail })
    const store = new SettingsStore('.settings.dat')
    expect(await store.get('LUMTRA_SOURCE')).toBeNull()
    await expect(store.set('k', 'v')).resolves.toBeUndefined()
    await expect(store.save()).resolves.toBeUndefined()
  })
})
