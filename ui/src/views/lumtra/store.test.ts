import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { flushPromises } from '@vue/test-utils'
import { fake_bridge, type FakeHandler } from '../../test/fake_bridge'
import { config } from './test_config'
import {
  DEFAULT_MERGIN_URL,
  NOT_HTTPS,
  site_features,
  use_lumtra_store,
  type Configuration,
  type Site,
} from './store'

const site = (key: string, more: Partial<Site> = {}): Site => ({
  key,
  name: `site ${key}`,
  type: 3,
  api: `csp_${key}`,
  searchable: 1,
  quickSearch: 1,
  filterable: 1,
  ...more,
})

// A native side with a settings store in memory and configurations by address.
function native(configs: Record<string, Configuration> = {}, more: Record<string, FakeHandler> = {}) {
  const stored: Record<string, unknown> = {}
  // What the settings file holds: the store as it was at the last save.
  let written: Record<string, unknown> = {}
  const calls = fake_bridge({
    store_get: ({ key }) => stored[key] ?? null,
    store_set: ({ key, value }) => void (stored[key] = value),
    store_save: () => void (written = { ...stored }),
    parse_lumtra: ({ uri }) =>
      uri in configs ? structuredClone(configs[uri]) : Promise.reject(`asset not found: ${uri}`),
    ...more,
  })
  const commands = () => calls.filter((call) => call.kind === 'command')
  const saved = () => calls.filter((call) => call.name === 'store_save').length
  return { stored, calls, commands, saved, written: () => written }
}

beforeEach(() => {
  setActivePinia(createPinia())
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'time').mockImplementation(() => {})
  vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
})

describe('site_features', () => {
  it.each([
    [{ searchable: 1, quickSearch: 0, filterable: 1 }, '点播搜索, 列表筛选'],
    [{ searchable: 1, quickSearch: 1, filterable: 1 }, '点播搜索, 快速搜索, 列表筛选'],
    [{ searchable: 0, quickSearch: 0, filterable: 0 }, ''],
    [{ searchable: 0, quickSearch: 2, filterable: null }, '快速搜索'],
  ])('%j gives %j', (flags, features) => {
    expect(site_features(site('a', flags))).toBe(features)
  })
})

describe('init, load and persist', () => {
  it('loads, marks features, persists compactly and comes back after a restart', async () => {
    const n = native({ 'https://h/a.json': config({ sites: [site('a')], spider: 's.jar' }) })
    const store = use_lumtra_store()
    await store.load('  https://h/a.json \n')
    expect(n.commands()).toEqual([
      { kind: 'command', name: 'parse_lumtra', args: { uri: 'https://h/a.json' } },
    ])
    expect(store.source?.sites[0].features).toBe('点播搜索, 快速搜索, 列表筛选')
    expect(store.loading).toBe(false)
    expect(n.stored.LUMTRA_SOURCE).toBe(JSON.stringify(store.source))
    expect(store.source_text).toBe(JSON.stringify(store.source, null, 1))

    setActivePinia(createPinia())
    const again = use_lumtra_store()
    await again.init()
    expect(again.source).toEqual(store.source)
    expect(again.loading).toBe(false)
  })

  it('persists the compact text of the configuration, members in their order', async () => {
    const n = native({
      'https://h/a.json': config({
        sites: [site('a', { ext: { b: [1, 'x'], a: null } }), site('b')],
        lives: [{ name: 'L', url: 'http://l' }],
        spider: 's.jar',
      }),
    },
    { vods_connectivity: ({ items }) => items.map((extra: Site) => ({ connectable: false, extra })) })
    const store = use_lumtra_store()
    await store.load('https://h/a.json')
    await store.check_by([store.source!.sites[1]])
    await store.update_warningText('提示')
    const features = '"features":"点播搜索, 快速搜索, 列表筛选"'
    const fields = '"type":3,"searchable":1,"quickSearch":1,"filterable":1'
    expect(n.stored.LUMTRA_SOURCE).toBe(
      '{"sites":[' +
        `{"key":"a","name":"site a",${fields.replace('"type":3,', '"type":3,"api":"csp_a",')},"ext":{"b":[1,"x"],"a":null},${features}},` +
        `{"key":"b","name":"site b",${fields.replace('"type":3,', '"type":3,"api":"csp_b",')},${features},"status":-1}],` +
        '"lives":[{"name":"L","url":"http://l"}],"parses":null,"flags":null,"ijk":null,"rules":null,' +
        '"ads":null,"warningText":"提示","spider":"s.jar"}',
    )
  })

  it('the persisted text follows every change of an entry or a list', async () => {
    const both = config({
      sites: [site('a'), site('b')],
      lives: [{ url: 'http://1' }, { url: 'http://2' }],
      parses: [{ name: 'p', type: 0, url: 'http://p' }, { name: 'q', type: 0, url: 'http://q' }],
      ads: ['x', 'y'],
      flags: ['f'],
    })
    const echo = ({ items }: any) => items.map((extra: any) => ({ connectable: true, extra }))
    const n = native(
      { 'https://h/a.json': both, 'https://h/b.json': config({ sites: [site('c')], flags: ['g'] }) },
      { vods_connectivity: echo, live_connectivity: echo, parses_connectivity: echo },
    )
    const store = use_lumtra_store()
    const steps: [string, () => Promise<unknown>][] = [
      ['load', () => store.load('https://h/a.json')],
      ['notice', () => store.update_warningText('a')],
      ['row check of a site', () => store.check_by([store.source!.sites[1]])],
      ['row check of a live source', () => store.check_live([store.source!.lives[0]])],
      ['row check of a parser', () => store.check_parses([store.source!.parses![1]])],
      ['notice again', () => store.update_warningText('b')],
      ['remove a live source', () => store.remove_live(0)],
      ['remove a parser', () => store.remove_parses(0)],
      ['remove an ad', () => store.remove_ads(1)],
      ['add a live source', () => store.add_live({ name: 'n', url: 'http://3' })],
      ['wallpaper', () => store.update_wallpaper('http://w')],
      ['merge', () => store.push('https://h/b.json')],
      ['check', () => store.check()],
      ['remove a site', () => store.remove_by([store.source!.sites[0]])],
      ['whole checks', () => store.check_live().then(() => store.check_parses())],
      ['notice at last', () => store.update_warningText('c')],
    ]
    for (const [step, run] of steps) {
      await run()
      expect(n.stored.LUMTRA_SOURCE, step).toBe(JSON.stringify(store.source))
    }
  })

  it.each([[''], ['   ']])(
    'load of %j leaves no configuration but keeps the stored one',
    async (uri) => {
      const n = native({ 'https://h/a.json': config({ sites: [site('a')] }) })
      const store = use_lumtra_store()
      await store.load('https://h/a.json')
      const before = n.stored.LUMTRA_SOURCE
      expect(await store.load(uri)).toBeNull()
      expect(store.source).toBeNull()
      expect(store.source_text).toBeNull()
      expect(store.loading).toBe(false)
      expect(n.stored.LUMTRA_SOURCE).toBe(before)
      expect(n.commands()).toHaveLength(1)
    },
  )

  it.each([
    ['an address that cannot be read', 'asset not found: 无效资源!'],
    ['a text that is no configuration',
      "'解析失败, 不是有效的 json/json5 文件.' not in the allowlist (https://docs)"],
  ])('a load of %s gives the reason and keeps the configuration shown and stored', async (_, why) => {
    const n = native({ 'https://h/a.json': config({ sites: [site('a')] }) }, {
      parse_lumtra: ({ uri }) =>
        uri === 'https://h/a.json' ? config({ sites: [site('a')] }) : Promise.reject(why),
    })
    const store = use_lumtra_store()
    await store.load('https://h/a.json')
    const shown = store.source
    const file = n.written()
    const saves = n.saved()
    expect(await store.load('https://h/bad.json')).toBe(why)
    expect(store.source).toBe(shown)
    expect(store.loading).toBe(false)
    expect(n.saved()).toBe(saves)
    expect(n.written()).toEqual(file)
  })

  it.each([
    ['not JSON', '{"sites": ['],
    ['JSON that is no configuration', '[1, 2]'],
    ['a JSON null', 'null'],
  ])('init ignores a stored value that is %s', async (_, text) => {
    const n = native()
    n.stored.LUMTRA_SOURCE = text
    n.stored.LUMTRA_MERGIN_SOURCE = 'https://h/m.json'
    const store = use_lumtra_store()
    await store.init()
    expect(store.source).toBeNull()
    expect(store.merginSource).toBe('https://h/m.json')
    expect(n.commands()).toEqual([])
  })

  it('update_merginSource sets the store key without saving', async () => {
    const n = native()
    const store = use_lumtra_store()
    await store.update_merginSource('a\nb')
    expect(store.merginSource).toBe('a\nb')
    expect(n.stored.LUMTRA_MERGIN_SOURCE).toBe('a\nb')
    expect(n.saved()).toBe(0)
  })
})

describe('push and mergin', () => {
  it('a first push takes the configuration without persisting; a second merges and persists', async () => {
    const n = native({
      'https://h/a.json': config({ sites: [site('a')] }),
      'https://h/b.json': config({ sites: [site('b')] }),
    })
    const store = use_lumtra_store()
    await store.push('https://h/a.json')
    expect(store.source?.sites.map((s) => s.key)).toEqual(['a'])
    expect(store.loading).toBe(false)
    expect(n.saved()).toBe(0)
    await store.push('https://h/b.json')
    expect(store.source?.sites.map((s) => s.key)).toEqual(['a', 'b'])
    expect(n.saved()).toBe(1)
  })

  it('merges each list by its identity and keeps the rest of the current configuration', async () => {
    const current = config({
      sites: [site('a', { jar: 'own.jar' }), site('dup', { api: 'x', ext: 'e' })],
      lives: [
        { name: 'L1', url: 'http://l/1' },
        { name: 'C', channels: [{ name: 'c', urls: ['u1', 'u2'] }] },
      ],
      flags: ['qq', 'qq', 'iqiyi'],
      rules: [{ host: 'h', regex: ['r1'] }],
      wallpaper: 'http://w/1',
      spider: 'cur.jar',
      warningText: 'hello',
    })
    const other = config({
      sites: [
        site('b', { api: 'x', ext: 'e', name: 'other name' }),
        site('c', { api: 'x', ext: { a: 1 } }),
        site('d', { api: 'x', ext: { a: 2 } }),
        site('e', { jar: '' }),
      ],
      lives: [
        { name: 'L1 again', url: 'http://l/1' },
        { name: 'C again', channels: [{ name: 'c', urls: ['u1', 'u2'] }] },
        { name: 'C split', channels: [{ name: 'c', urls: ['u1'] }, { name: 'd', urls: ['u2'] }] },
      ],
      parses: [
        { name: 'p', type: 0, url: 'http://p/1' },
        { name: 'p again', type: 1, url: 'http://p/1' },
      ],
      flags: ['iqiyi', 'youku'],
      ads: ['ad.example'],
      rules: [{ host: 'h', regex: ['r2'] }, { host: 'h', regex: ['r1'] }],
      wallpaper: 'http://w/2',
      spider: 'other.jar',
      warningText: 'bye',
      ijk: [{ group: 'g', options: [] }],
    })
    native({ 'https://h/c.json': current, 'https://h/o.json': other })
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    await store.push('https://h/o.json')
    const merged = store.source!
    expect(merged.sites.map((s) => [s.key, s.jar])).toEqual([
      ['a', 'own.jar'],
      ['dup', undefined],
      ['c', 'other.jar'],
      ['d', 'other.jar'],
      ['e', 'other.jar'],
    ])
    expect(merged.lives.map((l) => l.name)).toEqual(['L1', 'C'])
    expect(merged.parses?.map((p) => p.name)).toEqual(['p'])
    expect(merged.flags).toEqual(['qq', 'iqiyi', 'youku'])
    expect(merged.ads).toEqual(['ad.example'])
    expect(merged.rules).toEqual([
      { host: 'h', regex: ['r1'] },
      { host: 'h', regex: ['r2'] },
    ])
    expect([merged.wallpaper, merged.spider, merged.warningText, merged.ijk]).toEqual([
      'http://w/1',
      'cur.jar',
      'hello',
      null,
    ])
  })

  it('a merged site without jar and a configuration without spider ends up without jar', async () => {
    native({
      'https://h/c.json': config({ flags: ['f'] }),
      'https://h/o.json': config({ sites: [site('a', { jar: '' })] }),
    })
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    await store.push('https://h/o.json')
    expect('jar' in store.source!.sites[0]).toBe(false)
    expect(store.source!.flags).toEqual(['f'])
    expect(store.source!.parses).toEqual([])
  })

  it('a failed read merges nothing, gives the reason and still persists', async () => {
    const n = native({ 'https://h/c.json': config({ sites: [site('a')] }) })
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    expect(await store.push('https://h/gone.json')).toBe('asset not found: https://h/gone.json')
    expect(await store.push('https://h/c.json')).toBeNull()
    expect(store.source?.sites.map((s) => s.key)).toEqual(['a'])
    expect(store.loading).toBe(false)
    expect(n.saved()).toBe(3)
  })

  it.each([
    ['the typed text', 'a.json，https://h/b.json；http://h/c.json\n , ;', ['https://h/b.json']],
    ['the default address when nothing is typed', '', [DEFAULT_MERGIN_URL]],
  ])('mergin pushes only the https addresses of %s', async (_, text, pushed) => {
    const n = native()
    const store = use_lumtra_store()
    store.merginSource = text
    await store.mergin()
    expect(n.commands().map((call) => call.args.uri)).toEqual(pushed)
  })

  it('mergin goes on after an address that cannot be read and names each address not merged', async () => {
    native({ 'https://h/b.json': config({ sites: [site('b')] }) })
    const store = use_lumtra_store()
    store.merginSource = 'https://h/gone.json,http://h/plain.json\nhttps://h/b.json；list.json'
    expect(await store.mergin()).toEqual([
      { address: 'https://h/gone.json', reason: 'asset not found: https://h/gone.json' },
      { address: 'http://h/plain.json', reason: NOT_HTTPS },
      { address: 'list.json', reason: NOT_HTTPS },
    ])
    expect(store.source?.sites.map((s) => s.key)).toEqual(['b'])
  })
})

describe('checks', () => {
  async function loaded(configuration: Configuration, more: Record<string, FakeHandler>) {
    const n = native({ 'https://h/c.json': configuration }, more)
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    return { n, store }
  }

  it('check replaces the sites by the echo with a status and without features', async () => {
    const { n, store } = await loaded(config({ sites: [site('a'), site('b')] }), {
      vods_connectivity: ({ items }) =>
        items.map((item: Site, i: number) => ({
          connectable: i === 0,
          extra: { key: item.key, name: item.name, type: 3, api: 'rebased' },
        })),
    })
    await store.check()
    expect(n.commands()[1].args.items.map((s: Site) => s.features)).toEqual([
      '点播搜索, 快速搜索, 列表筛选',
      '点播搜索, 快速搜索, 列表筛选',
    ])
    expect(store.source!.sites).toEqual([
      { key: 'a', name: 'site a', type: 3, api: 'rebased', status: 1 },
      { key: 'b', name: 'site b', type: 3, api: 'rebased', status: -1 },
    ])
    expect(JSON.parse(n.stored.LUMTRA_SOURCE as string).sites[1].status).toBe(-1)
  })

  it.each([
    ['rejected', () => Promise.reject('boom')],
    ['short', () => []],
  ])('a %s answer leaves the sites as they were', async (_, answer) => {
    const { n, store } = await loaded(config({ sites: [site('a', { status: 1 })] }), {
      vods_connectivity: answer,
    })
    const saved = n.saved()
    await store.check()
    expect(store.source!.sites[0].status).toBe(1)
    expect(store.source!.sites[0].features).toBeTruthy()
    expect(store.loading).toBe(false)
    expect(n.saved()).toBe(saved)
  })

  it('check of an empty site list makes no call', async () => {
    const { n, store } = await loaded(config(), {})
    await store.check()
    expect(n.commands()).toHaveLength(1)
    expect(store.source!.sites).toEqual([])
  })

  it('check_by sets the status of every site with a checked key, features kept', async () => {
    const { store } = await loaded(
      config({ sites: [site('a'), site('b'), site('a', { name: 'twin' })] }),
      { vods_connectivity: ({ items }) => items.map((extra: Site) => ({ connectable: false, extra })) },
    )
    await store.check_by([store.source!.sites[0]])
    expect(store.source!.sites.map((s) => s.status)).toEqual([-1, undefined, -1])
    expect(store.source!.sites[0].features).toBeTruthy()
  })

  it('a row check of a live source sets its status only', async () => {
    const channels = [{ name: 'c', urls: ['http://c/1', 'http://c/2'] }]
    const { store } = await loaded(
      config({ lives: [{ name: 'A', url: 'http://a', channels }, { name: 'B', url: 'http://b' }] }),
      {
        live_connectivity: ({ items }) =>
          items.map((live: any) => ({ connectable: true, extra: { ...live, channels: [] } })),
      },
    )
    await store.check_live([store.source!.lives[0]])
    expect(store.source!.lives[0]).toEqual({ name: 'A', url: 'http://a', channels, status: 1 })
    expect(store.source!.lives[1].status).toBeUndefined()
  })

  it('a whole check of the parsers takes the echo; a rejected row check changes nothing', async () => {
    let fail = false
    const { store } = await loaded(
      config({ parses: [{ name: 'p', type: 0, url: 'http://p' }, { name: 'q', type: 0, url: 'http://q' }] }),
      {
        parses_connectivity: ({ items }) =>
          fail ? Promise.reject('boom') : items.map((extra: any) => ({ connectable: extra.name === 'q', extra })),
      },
    )
    await store.check_parses()
    expect(store.source!.parses!.map((p) => p.status)).toEqual([-1, 1])
    fail = true
    await store.check_parses([store.source!.parses![0]])
    expect(store.source!.parses![0].status).toBe(-1)
    expect(store.loading).toBe(false)
  })
})

describe('edits', () => {
  async function loaded(configuration: Configuration) {
    const n = native({ 'https://h/c.json': configuration })
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    return { n, store }
  }

  it('remove_by drops every site with the same name and key', async () => {
    const { store } = await loaded(
      config({ sites: [site('a'), site('a', { api: 'other' }), site('a', { name: 'x' }), site('b')] }),
    )
    await store.remove_by([site('a')])
    expect(store.source!.sites.map((s) => [s.name, s.key])).toEqual([
      ['x', 'a'],
      ['site b', 'b'],
    ])
  })

  it('removes by position, ignoring a position past the end', async () => {
    const { store } = await loaded(
      config({
        lives: [{ url: 'http://1' }, { url: 'http://2' }],
        parses: [
          { name: 'p', type: 0, url: 'http://p' },
          { name: 'q', type: 0, url: 'http://q' },
          { name: 'p', type: 1, url: 'http://p' },
        ],
        ads: ['a', 'a', 'b'],
      }),
    )
    await store.remove_live(5)
    await store.remove_live(0)
    await store.remove_parses([{ name: 'p', type: 9, url: 'http://p' }])
    await store.remove_parses(0)
    await store.remove_ads(1)
    expect(store.source!.lives).toEqual([{ url: 'http://2' }])
    expect(store.source!.parses).toEqual([])
    expect(store.source!.ads).toEqual(['a', 'b'])
  })

  it.each([
    ['a site', (store: any) => store.remove_by([store.source.sites[0]])],
    ['a live source', (store: any) => store.remove_live(0)],
    ['a parser', (store: any) => store.remove_parses(0)],
    ['an ad', (store: any) => store.remove_ads(0)],
  ])('removing %s shows at once and is persisted in the task after its frame', async (_, remove) => {
    const { n, store } = await loaded(
      config({
        sites: [site('a'), site('b'), site('c')],
        lives: [{ url: 'http://1' }, { url: 'http://2' }, { url: 'http://3' }],
        parses: [1, 2, 3].map((i) => ({ name: `p${i}`, type: 0, url: `http://p${i}` })),
        ads: ['x', 'y', 'z'],
      }),
    )
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] })
    try {
      const calls = n.calls.length
      const before = JSON.stringify(store.source)
      // Two removals within one frame: both show at once; one persist with both follows.
      const removed = Promise.all([remove(store), remove(store)])
      expect(JSON.stringify(store.source)).not.toBe(before)
      expect(n.calls.length).toBe(calls)
      vi.advanceTimersToNextFrame()
      expect(n.calls.length).toBe(calls)
      vi.advanceTimersByTime(1)
      await removed
      expect(n.calls.slice(calls).map((call) => call.name)).toEqual(['store_set', 'store_save'])
      expect(n.stored.LUMTRA_SOURCE).toBe(JSON.stringify(store.source))
    } finally {
      vi.useRealTimers()
    }
  })

  it('remove_ads without ads persists nothing', async () => {
    const { n, store } = await loaded(config())
    const saved = n.saved()
    await store.remove_ads(0)
    expect(n.saved()).toBe(saved)
  })

  it('add_live appends only a new url, with just name and url', async () => {
    const { n, store } = await loaded(config({ lives: [{ name: 'old', url: 'http://1' }] }))
    await store.add_live({ name: 'again', url: 'http://1' })
    await store.add_live({ name: 'new', url: 'http://2' })
    expect(store.source!.lives).toEqual([
      { name: 'old', url: 'http://1' },
      { name: 'new', url: 'http://2' },
    ])
    expect(JSON.parse(n.stored.LUMTRA_SOURCE as string).lives).toHaveLength(2)
  })

  it('edits without a configuration change nothing and persist nothing', async () => {
    const n = native()
    const store = use_lumtra_store()
    await store.update_wallpaper('http://w')
    await store.update_warningText('hi')
    await store.add_live({ name: 'n', url: 'http://1' })
    await store.remove_by([site('a')])
    await store.check()
    await store.cache()
    expect(store.source).toBeNull()
    expect(n.calls).toEqual([])
  })

  it('cache publishes without empty members and with the spider as jar; source stays', async () => {
    const calls: any[] = []
    native(
      {
        'https://h/c.json': config({
          sites: [site('a', { jar: null, ext: { keep: null } }), site('b', { jar: 'own.jar' })],
          spider: 'main.jar;md5;abc',
        }),
      },
      { cache: (args) => void calls.push(args) },
    )
    const store = use_lumtra_store()
    await store.load('https://h/c.json')
    const text = store.source_text
    await store.cache()
    expect(calls).toHaveLength(1)
    expect(calls[0].key).toBe('lumtra')
    const served = JSON.parse(calls[0].value)
    expect(calls[0].value).toBe(JSON.stringify(served, null, 1))
    expect(served.sites.map((s: Site) => s.jar)).toEqual(['main.jar;md5;abc', 'own.jar'])
    expect(served.sites[0].ext).toEqual({ keep: null })
    expect('parses' in served || 'warningText' in served).toBe(false)
    expect(store.source_text).toBe(text)
    expect(store.source!.sites[0].jar).toBeNull()
  })
})

describe('the busy state and saves waiting for their frame', () => {
  const echo = ({ items }: any) => items.map((extra: any) => ({ connectable: true, extra }))
  const parsers = [1, 2, 3].map((i) => ({ name: `p${i}`, type: 0, url: `http://p${i}` }))

  // A configuration loaded; afterwards the native answers named in `held` wait until `release`.
  async function loaded(held: string[]) {
    let release!: () => void
    const released = new Promise<void>((resolve) => (release = resolve))
    let holding = false
    const hold = (name: string, answer: FakeHandler): FakeHandler => async (args) => {
      if (holding && held.includes(name)) await released
      return answer(args)
    }
    const configs = {
      'https://h/a.json': config({
        sites: [site('a'), site('b'), site('c')],
        lives: [{ url: 'http://1' }, { url: 'http://2' }, { url: 'http://3' }],
        parses: parsers,
        ads: ['x', 'y', 'z'],
      }),
      'https://h/b.json': config({ sites: [site('d')] }),
    }
    const n = native(configs, {
      parse_lumtra: hold('parse_lumtra', ({ uri }: { uri: keyof typeof configs }) =>
        uri in configs ? structuredClone(configs[uri]) : Promise.reject('gone'),
      ),
      vods_connectivity: hold('vods_connectivity', echo),
      live_connectivity: hold('live_connectivity', echo),
      parses_connectivity: hold('parses_connectivity', echo),
    })
    const store = use_lumtra_store()
    await store.load('https://h/a.json')
    holding = true
    return { n, store, release }
  }

  // Lets every answer that is not held arrive.
  const settle = async () => {
    for (let i = 0; i < 10; i++) await flushPromises()
  }
  // Paints the frame and runs the task after it, where the saves of removals are made.
  const next_frame = async () => {
    vi.advanceTimersToNextFrame()
    vi.advanceTimersByTime(1)
    await settle()
  }
  const written = (n: ReturnType<typeof native>) =>
    JSON.parse(n.written().LUMTRA_SOURCE as string) as Configuration

  beforeEach(() => void vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] }))
  afterEach(() => void vi.useRealTimers())

  it.each([
    ['check', 'vods_connectivity', (store: any) => store.check()],
    ['row check', 'vods_connectivity', (store: any) => store.check_by([store.source.sites[0]])],
    ['whole check of the live sources', 'live_connectivity', (store: any) => store.check_live()],
    ['whole check of the parsers', 'parses_connectivity', (store: any) => store.check_parses()],
    ['load', 'parse_lumtra', (store: any) => store.load('https://h/b.json')],
    ['merge', 'parse_lumtra', (store: any) => store.push('https://h/b.json')],
  ])('a %s stays busy while a removal made meanwhile is saved', async (_, command, action) => {
    const { n, store, release } = await loaded([command])
    const running = action(store)
    expect(store.loading).toBe(true)
    const removal = store.remove_ads(0)
    await next_frame()
    await removal
    expect(written(n).ads).toEqual(['y', 'z'])
    expect(store.loading).toBe(true)
    release()
    await running
    expect(store.loading).toBe(false)
  })

  it('the busy state lasts until the last of two overlapping actions ends', async () => {
    const { store, release } = await loaded(['vods_connectivity'])
    const check = store.check()
    await store.check_live([store.source!.lives[0]])
    expect(store.loading).toBe(true)
    release()
    await check
    expect(store.loading).toBe(false)
  })

  it.each([
    [
      'sites',
      'vods_connectivity',
      (store: any) => store.check(),
      (store: any) => store.remove_by([store.source.sites[1]]),
      (config: Configuration) => config.sites.map((s) => [s.key, s.status]),
    ],
    [
      'lives',
      'live_connectivity',
      (store: any) => store.check_live(),
      (store: any) => store.remove_live(1),
      (config: Configuration) => config.lives.map((l) => [l.url, l.status]),
    ],
    [
      'parses',
      'parses_connectivity',
      (store: any) => store.check_parses(),
      (store: any) => store.remove_parses(1),
      (config: Configuration) => config.parses!.map((p) => [p.name, p.status]),
    ],
  ])('an entry of %s removed during the whole check stays removed', async (_, ...steps) => {
    const [command, check, remove, list] = steps
    const { n, store, release } = await loaded([command])
    const before = list(store.source!)
    const running = check(store)
    const removal = remove(store)
    await next_frame()
    await removal
    release()
    await running
    const expected = [before[0], before[2]].map(([id]) => [id, 1])
    expect(list(store.source!)).toEqual(expected)
    expect(list(written(n))).toEqual(expected)
  })

  it('a configuration loaded during a check keeps its own sites', async () => {
    const { n, store, release } = await loaded(['vods_connectivity'])
    const check = store.check()
    await store.load('https://h/b.json')
    expect(store.loading).toBe(true)
    release()
    await check
    expect(store.source!.sites.map((s) => [s.key, s.status])).toEqual([['d', undefined]])
    expect(written(n).sites.map((s) => s.key)).toEqual(['d'])
  })

  it.each([
    ['', null],
    ['https://h/missing.json', ['b', 'c']],
  ])(
    'a removal is saved before a load of %j in the same frame',
    async (address, shown) => {
      const { n, store } = await loaded([])
      const removal = store.remove_by([store.source!.sites[0]])
      const load = store.load(address)
      // The read fails before the frame is painted.
      await settle()
      await next_frame()
      await Promise.all([removal, load])
      expect(store.source?.sites.map((s) => s.key) ?? null).toEqual(shown)
      expect(store.loading).toBe(false)
      expect(written(n).sites.map((s) => s.key)).toEqual(['b', 'c'])
    },
  )
})
