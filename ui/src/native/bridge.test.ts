import { afterEach, describe, expect, it } from 'vitest'
import { invoke } from './bridge'
import { fake_bridge } from '../test/fake_bridge'

type Pure = (name: string, args: object) => string
const page = window as unknown as { __lumtra_pure?: Pure }

describe('invoke', () => {
  afterEach(() => {
    delete page.__lumtra_pure
  })

  it('sends hash through the window when the page extension is missing', async () => {
    const calls = fake_bridge({ hash: ({ content }) => `H(${content})` })
    expect(await invoke('hash', { content: 'a,b' })).toBe('H(a,b)')
    expect(calls).toEqual([{ kind: 'command', name: 'hash', args: { content: 'a,b' } }])
  })

  it("answers hash in the page when it can, with the window's semantics", async () => {
    const calls = fake_bridge({ cache: () => null })
    const asked: [string, object][] = []
    page.__lumtra_pure = (name, args) => {
      asked.push([name, args])
      if (typeof (args as { content?: unknown }).content !== 'string') {
        return JSON.stringify({ err: 'invalid args `content` for command `hash`' })
      }
      return JSON.stringify({ ok: '0123456789ABCDEF' })
    }
    const answer = invoke('hash', { content: 'a,b' })
    expect(answer).toBeInstanceOf(Promise)
    expect(await answer).toBe('0123456789ABCDEF')
    await expect(invoke('hash', {})).rejects.toBe('invalid args `content` for command `hash`')
    // Only the pure commands: `cache` publishes in the window's process.
    expect(await invoke('cache', { key: 'playlist', value: '' })).toBeNull()
    expect(asked).toEqual([
      ['hash', { content: 'a,b' }],
      ['hash', {}],
    ])
    expect(calls.map((call) => call.name)).toEqual(['cache'])
  })

  it('rejects, not throws, when the page function fails', async () => {
    fake_bridge()
    page.__lumtra_pure = () => {
      throw 'gone'
    }
    await expect(invoke('hash', { content: '' })).rejects.toBe('gone')
  })
})
