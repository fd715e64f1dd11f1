import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { fake_bridge, type FakeHandler } from '../../test/fake_bridge'
import { ask_confirm } from '../../helpers'
import { NATIVE_PLAYER_KEY, NOTHING_READ, parse_lines, use_playlist_store } from './store'

vi.mock('../../helpers', async (original) => ({
  ...(await original<typeof import('../../helpers')>()),
  ask_confirm: vi.fn(),
}))

// Equal raw lines give equal hashes, like the native one.
const hash: FakeHandler = ({ content }) => `H(${content})`

function setup(handlers: Record<string, FakeHandler> = {}) {
  const calls = fake_bridge({ hash, ...handlers })
  return { calls, store: use_playlist_store() }
}

const summary = (store: ReturnType<typeof use_playlist_store>) =>
  store.content.map((line) => `${line.name},${line.url}:${line.online}`)

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.spyOn(console, 'time').mockImplementation(() => {})
  vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('parse_lines', () => {
  it.each([
    ['a,http://h/1,extra', { name: 'a', url: 'http://h/1', raw: 'a,http://h/1,extra' }],
    ['a,HTTPS://h/1', { http: true, group: false }],
    ['a,rtmp://h/1', { http: false }],
    ['央视,#genre#', { name: '央视', url: '#genre#', group: true, http: false }],
    [',http://h/2', { name: '', url: 'http://h/2' }],
    [' a , http://h/3\r', { name: ' a ', url: ' http://h/3\r', http: false }],
    ['a,http://h/4\r', { url: 'http://h/4\r', http: true, raw: 'a,http://h/4\r' }],
  ])('reads %j', async (text, expected) => {
    fake_bridge({ hash })
    const [line] = await parse_lines(text)
    expect(line).toMatchObject({ online: 0, hash: `H(${line.raw})`, ...expected })
  })

  it('drops lines without a url part', async () => {
    fake_bridge({ hash })
    const lines = await parse_lines('no comma\nends at comma,\nempty,,third\n\nkept,x')
    expect(lines.map((line) => line.raw)).toEqual(['kept,x'])
  })

  it('hashes one line at a time, in order', async () => {
    let running = 0
    const seen: string[] = []
    fake_bridge({
      hash: async ({ content }) => {
        expect(++running).toBe(1)
        await new Promise((resolve) => setTimeout(resolve, 0))
        running--
        seen.push(content)
        return content
      },
    })
    await parse_lines('a,1\nb,2\nc,3')
    expect(seen).toEqual(['a,1', 'b,2', 'c,3'])
  })
})

describe('load, push and update', () => {
  it('load replaces the list with its de-duplicated lines and resets statuses', async () => {
    const { calls, store } = setup({ get_content: () => 'a,http://h/1\na,http://h/1\nb,http://h/2' })
    store.content = (await parse_lines('old,http://h/0')).map((l) => ({ ...l, online: 1 }))
    await store.load('  http://list/  ')
    expect(summary(store)).toEqual(['a,http://h/1:0', 'b,http://h/2:0'])
    expect(calls.find((c) => c.name === 'get_content')?.args).toEqual({ uri: 'http://list/' })
  })

  it.each([
    ['cannot be read', ''],
    ['holds no playlist line', '<html>404 not found</html>'],
  ])('a load or merge of a source that %s says so and keeps the list', async (_, text) => {
    const { store } = setup({ get_content: () => text })
    await store.update('a,http://h/1')
    store.content = [{ ...store.content[0], online: 1 }]
    const before = store.content
    expect(await store.push('/nowhere')).toBe(NOTHING_READ)
    expect(await store.load('/nowhere')).toBe(NOTHING_READ)
    expect(store.content).toBe(before)
  })

  it('a load of a blank address empties the list without a call', async () => {
    const { calls, store } = setup({ get_content: () => 'b,http://h/2' })
    await store.update('a,http://h/1')
    expect(await store.load('   ')).toBeNull()
    expect(store.content).toEqual([])
    expect(calls.filter((c) => c.name === 'get_content')).toEqual([])
  })

  it('push keeps statuses; a repeated header takes its lines to the end of its group', async () => {
    const { store } = setup({ get_content: () => 'A,#genre#\nnew,http://h/3\na,http://h/1' })
    await store.update('A,#genre#\na,http://h/1\nB,#genre#\nb,http://h/2')
    store.content = store.content.map((line, i) => (i === 1 ? { ...line, online: 1 } : line))
    await store.push('more.txt')
    expect(summary(store)).toEqual([
      'A,#genre#:0',
      'a,http://h/1:1',
      'new,http://h/3:0',
      'B,#genre#:0',
      'b,http://h/2:0',
    ])
  })

  describe('a header equal to an earlier one', () => {
    const groups = (store: ReturnType<typeof use_playlist_store>) =>
      store.group.map((g) => `${g.group}:${g.items.map((l) => l.name).join(' ')}`)

    it.each([
      ['joins its lines to the group it named first',
        'A,#g\na1,u1\nB,#g\nb1,u2\nA,#g\na2,u3\nb2,u4',
        ['A:a1 a2 b2', 'B:b1']],
      ['keeps the group order of the first headers and drops repeated channels',
        'A,#g\na1,u1\nB,#g\nb1,u2\nB,#g\nb1,u2\nb2,u4\nA,#g\na1,u1\na3,u6\nB,#g\nb3,u5',
        ['A:a1 a3', 'B:b1 b2 b3']],
      ['leaves lines above the first header where they are',
        'top,u0\nA,#g\na1,u1\nB,#g\nb1,u2\nA,#g\na2,u3', [':top', 'A:a1 a2', 'B:b1']],
      ['tells headers apart by their whole line, not their name', 'A,#g1\na1,u1\nA,#g2\na2,u2',
        ['A:a1', 'A:a2']],
    ])('%s', async (_, text, expected) => {
      const { store } = setup({ get_content: () => text })
      await store.update(text)
      expect(groups(store)).toEqual(expected)
      await store.load('list.txt')
      expect(groups(store)).toEqual(expected)
    })

    it('in a merge, gives one group with the channels of both lists', async () => {
      const { store } = setup({
        get_content: () => '央视,#genre#\nCCTV-2,http://h/2\n卫视,#genre#\n湖南,http://h/4',
      })
      await store.update('央视,#genre#\nCCTV-1,http://h/1\n地方,#genre#\n北京,http://h/3')
      await store.push('more.txt')
      expect(groups(store)).toEqual(['央视:CCTV-1 CCTV-2', '地方:北京', '卫视:湖南'])
    })
  })

  it('keeps lines that differ only after the second comma until their text is updated', async () => {
    const { store } = setup()
    await store.update('a,http://h/1,x\na,http://h/1,y')
    expect(store.content_text).toBe('a,http://h/1\na,http://h/1')
    expect(store.to_string()).toBe(store.content_text)
    await store.update(store.content_text)
    expect(store.content_text).toBe('a,http://h/1')
  })

  it('runs edits and merges in the order they were asked for', async () => {
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    const { store } = setup({
      get_content: () => 'm,http://h/9',
      hash: async ({ content }) => {
        if (content === 'slow,http://h/1') await gate
        return `H(${content})`
      },
    })
    const older = store.update('slow,http://h/1\nb,http://h/2')
    const newer = store.update('new,http://h/3')
    const merge = store.push('more.txt')
    release()
    await Promise.all([older, newer, merge])
    expect(store.content_text).toBe('new,http://h/3\nm,http://h/9')
  })

  it('a failed hash fails its action without blocking the next one', async () => {
    const { store } = setup({
      hash: ({ content }) => (content === 'bad,x' ? Promise.reject('no') : `H(${content})`),
    })
    await expect(store.update('bad,x')).rejects.toBe('no')
    await store.update('a,http://h/1')
    expect(store.content_text).toBe('a,http://h/1')
  })
})

describe('checks', () => {
  const text = 'G,#genre#\na,http://h/1\nb,http://h/2\nc,rtmp://h/3\nd,http://h/1'

  it('check marks every line by the answer; non-HTTP lines outside it stay untested', async () => {
    const { calls, store } = setup({ urls_accessibility: () => ['http://h/1'] })
    await store.update(text)
    await store.check()
    expect(summary(store)).toEqual([
      'G,#genre#:0',
      'a,http://h/1:1',
      'b,http://h/2:-1',
      'c,rtmp://h/3:0',
      'd,http://h/1:1',
    ])
    expect(calls.find((c) => c.name === 'urls_accessibility')?.args.urls).toEqual([
      '#genre#',
      'http://h/1',
      'http://h/2',
      'rtmp://h/3',
      'http://h/1',
    ])
  })

  it('a failed test marks every HTTP line unreachable', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { store } = setup({ urls_accessibility: () => Promise.reject('boom') })
    await store.update(text)
    await store.check()
    expect(store.content.map((line) => line.online)).toEqual([0, -1, -1, 0, -1])
  })

  it('check_by marks every line sharing a given url, and only those', async () => {
    const { calls, store } = setup({ urls_accessibility: () => [] })
    await store.update(text)
    await store.check_by([store.content[1]])
    expect(store.content.map((line) => line.online)).toEqual([0, -1, 0, 0, -1])
    expect(calls.find((c) => c.name === 'urls_accessibility')?.args.urls).toEqual(['http://h/1'])
  })

  // The answer of a test marks the lines whose addresses it sent, never lines that came later.
  it.each([
    ['check', (store: ReturnType<typeof use_playlist_store>) => store.check()],
    ['check_by', (store: ReturnType<typeof use_playlist_store>) => store.check_by(store.content)],
  ])('%s leaves lines it did not send as they were when the list changes', async (_, test) => {
    let answer!: (urls: string[]) => void
    const { store } = setup({
      urls_accessibility: () => new Promise<string[]>((resolve) => (answer = resolve)),
    })
    await store.update('a,http://h/1\nb,http://h/2')
    const running = test(store)
    await new Promise((resolve) => setTimeout(resolve, 0))
    await store.update('b,http://h/2\nnew,http://h/5\nG,#genre#\nold,http://h/1')
    answer(['http://h/1'])
    await running
    expect(summary(store)).toEqual([
      'b,http://h/2:-1',
      'new,http://h/5:0',
      'G,#genre#:0',
      'old,http://h/1:1',
    ])
  })
})

describe('remove_by, groups and cache', () => {
  it('remove_by removes every line with the same name and url', async () => {
    const { store } = setup()
    await store.update('a,http://h/1,x\na,http://h/1,y\nb,http://h/1\na,http://h/2')
    store.remove_by([store.content[0]])
    expect(store.content_text).toBe('b,http://h/1\na,http://h/2')
  })

  it('reads and writes the group view, keeping lines above the first header', async () => {
    const { store } = setup()
    await store.update('top,http://h/0\nA,#g1\na,http://h/1\nA,#g2\nb,http://h/2')
    const groups = store.group
    expect(groups.map((g) => [g.group, g.raw?.url ?? null, g.items.length])).toEqual([
      ['', null, 1],
      ['A', '#g1', 1],
      ['A', '#g2', 1],
    ])
    store.group = [groups[2], groups[0], groups[1]]
    expect(store.content_text).toBe('A,#g2\nb,http://h/2\ntop,http://h/0\nA,#g1\na,http://h/1')
  })

  describe('group_move', () => {
    const text = 'A,#a\na1,http://h/1\na2,http://h/2\na3,http://h/3\nB,#b\nb1,http://h/4'
    const h = (raw: string) => `H(${raw})`

    it.each([
      ['moves chosen lines to the end of the destination', 'A,#a', 'B,#b',
        'A,#a\na2,http://h/2\nB,#b\nb1,http://h/4\na1,http://h/1\na3,http://h/3'],
      ['moves them to the end of their own group', 'A,#a', 'A,#a',
        'A,#a\na2,http://h/2\na1,http://h/1\na3,http://h/3\nB,#b\nb1,http://h/4'],
      ['moves nothing from an unknown group', 'X,#x', 'B,#b', text],
      ['loses nothing when the destination is unknown', 'A,#a', 'X,#x', text],
    ])('%s', async (_, from, to, expected) => {
      const { store } = setup()
      await store.update(text)
      store.group_move([h('a1,http://h/1'), h('a3,http://h/3'), h('b1,http://h/4')], h(from), h(to))
      expect(store.content_text).toBe(expected)
    })
  })

  it('cache publishes the text form under "playlist"', async () => {
    const { calls, store } = setup({ cache: () => null })
    await store.update('a,http://h/1,x\nG,#g')
    await store.cache()
    expect(calls.at(-1)).toEqual({
      kind: 'command',
      name: 'cache',
      args: { key: 'playlist', value: 'a,http://h/1\nG,#g' },
    })
  })
})

describe('play', () => {
  const url = 'http://h/a b"&%20.m3u8'
  const line = { name: 'a', url, online: 0, http: true, group: false, raw: '', hash: '' }
  const spawns = (calls: { name: string; args: any }[]) =>
    calls.filter((c) => c.name === 'spawn').map((c) => c.args)

  function player_setup(installed: boolean, chosen: unknown = null) {
    return setup({
      is_install: ({ application }) => installed && application === 'mpv',
      spawn: () => true,
      dirname: ({ path }) => path.slice(0, path.lastIndexOf('/')),
      dialog_open: () => chosen,
    })
  }

  it('starts mpv from the PATH with the url as its one argument, ignoring a stored player', async () => {
    localStorage.setItem(NATIVE_PLAYER_KEY, '/opt/p/player')
    const { calls, store } = player_setup(true)
    await store.play(line)
    expect(spawns(calls)).toEqual([{ program: 'mpv', args: [url], cwd: null }])
  })

  it('starts the stored player in its own folder', async () => {
    localStorage.setItem(NATIVE_PLAYER_KEY, '/opt/p/player')
    const { calls, store } = player_setup(false)
    await store.play(line)
    expect(spawns(calls)).toEqual([{ program: '/opt/p/player', args: [url], cwd: '/opt/p' }])
    expect(ask_confirm).not.toHaveBeenCalled()
  })

  it('asks for a player, stores the first chosen path and starts it', async () => {
    vi.mocked(ask_confirm).mockResolvedValueOnce()
    const { calls, store } = player_setup(false, ['/opt/q/mpv', '/other'])
    await store.play(line)
    expect(ask_confirm).toHaveBeenCalledWith('请配置mpv播放器')
    expect(calls.find((c) => c.name === 'dialog_open')?.args).toEqual({
      multiple: true,
      filters: [{ name: 'mpv', extensions: ['exe', ''] }],
    })
    expect(localStorage.getItem(NATIVE_PLAYER_KEY)).toBe('/opt/q/mpv')
    expect(spawns(calls)).toEqual([{ program: '/opt/q/mpv', args: [url], cwd: '/opt/q' }])
  })

  it.each([
    ['a cancelled question stores nothing', 'cancel', null],
    ['a cancelled file choice stores an empty text', 'ok', ''],
  ])('%s and starts nothing', async (_, answer, stored) => {
    if (answer === 'ok') vi.mocked(ask_confirm).mockResolvedValueOnce()
    else vi.mocked(ask_confirm).mockRejectedValueOnce(undefined)
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { calls, store } = player_setup(false, null)
    await store.play(line)
    expect(localStorage.getItem(NATIVE_PLAYER_KEY)).toBe(stored)
    expect(spawns(calls)).toEqual([])
    expect(error).not.toHaveBeenCalled()
  })

  it('does nothing for a line that is not HTTP', async () => {
    const { calls, store } = player_setup(true)
    await store.play({ ...line, url: 'rtmp://h/1', http: false })
    expect(calls).toEqual([])
  })
})
