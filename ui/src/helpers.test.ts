import { afterEach, describe, expect, it, vi } from 'vitest'
import { check_records, load_text, test_urls } from './helpers'
import { fake_bridge } from './test/fake_bridge'

afterEach(() => vi.restoreAllMocks())

describe('load_text', () => {
  it('sends the trimmed address and answers the text', async () => {
    const calls = fake_bridge({ get_content: ({ uri }) => `text of ${uri}` })
    expect(await load_text('  http://127.0.0.1/a.txt \n')).toBe('text of http://127.0.0.1/a.txt')
    expect(calls).toEqual([
      { kind: 'command', name: 'get_content', args: { uri: 'http://127.0.0.1/a.txt' } },
    ])
  })

  it.each([[''], ['  \t\n']])('gives an empty text for %j without a call', async (uri) => {
    const calls = fake_bridge()
    expect(await load_text(uri)).toBe('')
    expect(calls).toEqual([])
  })

  it('logs a rejection and gives an empty text', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake_bridge({ get_content: () => Promise.reject('asset not found: gone') })
    expect(await load_text('/no/such/file')).toBe('')
    expect(error).toHaveBeenCalledWith('asset not found: gone')
  })
})

describe('test_urls', () => {
  it('sends the urls in order with the stream test, timed as "check"', async () => {
    const time = vi.spyOn(console, 'time').mockImplementation(() => {})
    const end = vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
    const calls = fake_bridge({ urls_accessibility: ({ urls }) => urls.slice(1) })
    const lines = [{ url: 'http://127.0.0.1/1' }, { url: 'http://127.0.0.1/2' }]
    expect(await test_urls(lines)).toEqual(['http://127.0.0.1/2'])
    expect(calls[0].args).toEqual({
      urls: ['http://127.0.0.1/1', 'http://127.0.0.1/2'],
      checkM3u8: true,
    })
    expect(time).toHaveBeenCalledWith('check')
    expect(end).toHaveBeenCalledWith('check')
  })
})

describe.each([
  ['test_urls', (items: any[]) => test_urls(items), 'urls_accessibility'],
  [
    'check_records',
    (items: any[]) => check_records(items, 'vods_connectivity'),
    'vods_connectivity',
  ],
])('%s', (_, run, command) => {
  it('gives [] for an empty list without a call', async () => {
    const calls = fake_bridge()
    expect(await run([])).toEqual([])
    expect(calls).toEqual([])
  })

  it('logs a rejection, gives [] and still ends the timer', async () => {
    vi.spyOn(console, 'time').mockImplementation(() => {})
    const end = vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    fake_bridge({ [command]: () => Promise.reject('boom') })
    expect(await run([{ url: 'http://127.0.0.1/' }])).toEqual([])
    expect(error).toHaveBeenCalledWith('boom')
    expect(end).toHaveBeenCalledWith('check')
  })
})

describe('check_records', () => {
  it('sends the items to the named command', async () => {
    vi.spyOn(console, 'time').mockImplementation(() => {})
    vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
    const status = [{ connectable: true, extra: { name: 'p' } }]
    const calls = fake_bridge({ parses_connectivity: () => status })
    expect(await check_records([{ name: 'p' }], 'parses_connectivity')).toEqual(status)
    expect(calls[0]).toEqual({
      kind: 'command',
      name: 'parses_connectivity',
      args: { items: [{ name: 'p' }] },
    })
  })
})
