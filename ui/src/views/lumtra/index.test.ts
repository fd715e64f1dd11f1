import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ArcoVue, { Message, Modal } from '@arco-design/web-vue'
import '../../test/match_media'
import { fake_bridge, type FakeHandler } from '../../test/fake_bridge'
import { config } from './test_config'
import {
  DEFAULT_MERGIN_URL,
  use_lumtra_store,
  type Configuration,
} from './store'
import Lumtra from './index.vue'
import Vod from './components/vod.vue'
import Live from './components/live.vue'
import Ads from './components/ads.vue'
import Spider from './components/spider.vue'
import Wallpaper from './components/wallpaper.vue'
import Preview from './components/preview.vue'
import Parses from './components/parses.vue'
import Warning from './components/warning.vue'
import Mergin from './components/mergin.vue'
import { expect_keys_covered } from '../../test/busy_cover'

const site = (key: string, more = {}) => ({
  key,
  name: `site ${key}`,
  type: 1,
  api: `http://api/${key}`,
  searchable: 1,
  quickSearch: 0,
  filterable: 0,
  ...more,
})

let pinia: ReturnType<typeof createPinia>
let toast: { success: any; error: any; result: any }

function native(handlers: Record<string, FakeHandler> = {}) {
  return fake_bridge({ store_get: () => null, store_set: () => null, store_save: () => null, ...handlers })
}

function with_source(configuration: Configuration | null) {
  use_lumtra_store().source = configuration
}

const mount_in_page = (component: any, props = {}) =>
  mount(component, { props, global: { plugins: [ArcoVue, pinia] }, attachTo: document.body })

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'time').mockImplementation(() => {})
  vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
  const closable = () => ({ close() {} }) as any
  toast = {
    success: vi.spyOn(Message, 'success').mockImplementation(closable),
    error: vi.spyOn(Message, 'error').mockImplementation(closable),
    result: vi.spyOn(Modal, 'success').mockImplementation(closable),
  }
})

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('the view', () => {
  it('restores the stored configuration when mounted and loads from the address box', async () => {
    const stored = config({ sites: [site('a')], warningText: 'hi' })
    const calls = fake_bridge({
      store_get: ({ key }) => (key === 'LUMTRA_SOURCE' ? JSON.stringify(stored) : null),
      store_set: () => null,
      store_save: () => null,
    })
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    expect(wrapper.findAll('.vod-entry')).toHaveLength(1)
    expect(calls.filter((call) => call.kind === 'command')).toEqual([])
    expect(wrapper.findAll('.arco-tabs-tab').map((tab) => tab.text())).toEqual([
      '点播源', '直播源', '解析器', 'VIP标识', '广告', 'IJK参数', '规则', '爬虫引擎', '壁纸', '提示',
    ])

    await wrapper.find('.lumtra-uri input').setValue('   ')
    await wrapper.find('.lumtra-load').trigger('click')
    await flushPromises()
    expect(calls.filter((call) => call.kind === 'command')).toEqual([])
    expect(wrapper.findAll('.vod-entry')).toHaveLength(0)
    expect(toast.success).toHaveBeenCalledWith('加载完成!')
  })

  it('"预览" with no configuration publishes nothing and still opens the dialog', async () => {
    const calls = native({ lan_ip: () => null })
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    await wrapper.find('.lumtra-preview').trigger('click')
    for (let i = 0; i < 20 && !document.querySelector('.preview-address'); i++) await flushPromises()
    expect(calls.map((call) => call.name)).not.toContain('cache')
    expect(document.querySelector('.preview-address')?.textContent).toBe(
      'http://127.0.0.1:8090/lumtra.json',
    )
  })

  it.each([
    ['cancelled', false, ['合并已取消'], []],
    ['confirmed', true, ['合并完成'], [DEFAULT_MERGIN_URL]],
  ])('a %s merge', async (_, confirm, toasts, pushed) => {
    vi.spyOn(Modal, 'warning').mockImplementation((options: any) => {
      confirm ? options.onOk() : options.onCancel()
      return { close() {}, update() {} } as any
    })
    const calls = native({ parse_lumtra: () => config({ sites: [site('a')] }) })
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    await (wrapper.vm as any).confirm_mergin()
    await flushPromises()
    expect(Modal.warning).toHaveBeenCalledWith(
      expect.objectContaining({ content: '确定要合并这些lumtar源吗' }),
    )
    expect(toast.success.mock.calls.map((call: any[]) => call[0])).toEqual(toasts)
    expect(toast.error).not.toHaveBeenCalled()
    expect(calls.filter((call) => call.name === 'parse_lumtra').map((call) => call.args.uri)).toEqual(
      pushed,
    )
  })

  it('a merge names each address it merged nothing from instead of "合并完成"', async () => {
    vi.spyOn(Modal, 'warning').mockImplementation((options: any) => {
      options.onOk()
      return { close() {}, update() {} } as any
    })
    native({ parse_lumtra: ({ uri }) => Promise.reject(`asset not found: ${uri} refused`) })
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    use_lumtra_store().merginSource = 'http://h/a.json\nhttps://h/b.json'
    await (wrapper.vm as any).confirm_mergin()
    await flushPromises()
    expect(toast.success).not.toHaveBeenCalled()
    expect(toast.error.mock.calls.map((call: any[]) => call[0])).toEqual([
      '未合并 http://h/a.json：只合并 https:// 地址',
      '未合并 https://h/b.json：asset not found: https://h/b.json refused',
    ])
  })

  it('takes no keys under the overlay: the covered parts are inert and the focus comes back after', async () => {
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    native({
      vods_connectivity: async ({ items }) => {
        await gate
        return items.map((extra: any) => ({ connectable: true, extra }))
      },
    })
    with_source(config({ sites: [site('a')] }))
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    const button = wrapper.find('.vod-check').element as HTMLElement
    button.focus()
    await wrapper.find('.vod-check').trigger('click')
    await flushPromises()
    await expect_keys_covered(wrapper.find('.view-lumtra').element, button, release)
  })

  it('a load that reads nothing says why and keeps the configuration shown', async () => {
    const why = "'解析失败, 不是有效的 json/json5 文件.' not in the allowlist (https://docs)"
    native({ parse_lumtra: () => Promise.reject(why) })
    with_source(config({ sites: [site('a')] }))
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    await wrapper.find('.lumtra-uri input').setValue('http://h/dup.json')
    await wrapper.find('.lumtra-load').trigger('click')
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith(`加载失败：${why}`)
    expect(toast.success).not.toHaveBeenCalled()
    expect(wrapper.findAll('.vod-entry')).toHaveLength(1)
  })
})

describe('tab 点播源', () => {
  it('shows the counts, the lines of each site and only the invalid ones when asked', async () => {
    native()
    with_source(
      config({
        sites: [
          site('a', { features: '点播搜索', jar: 'a.jar', ext: { x: 1 }, status: 1 }),
          site('b', { features: '', ext: '', status: -1 }),
          site('c'),
        ],
      }),
    )
    const wrapper = mount_in_page(Vod)
    expect(wrapper.find('.list-counts').text()).toBe('总计：3, 已检查: 2, 有效:1')
    const [first, second] = wrapper.findAll('.vod-entry').map((entry) => entry.text())
    expect(first).toContain(' 点播功能：点播搜索')
    expect(first).toContain('解析引擎：a.jar')
    expect(first).toContain('附加参数：{\n  "x": 1\n}')
    expect(second).not.toMatch(/点播功能|解析引擎|附加参数/)
    await wrapper.find('.arco-switch').trigger('click')
    expect(wrapper.findAll('.vod-entry').map((entry) => entry.text())).toEqual([second])
  })

  it('" 检测 " reports the sites lost; " 删除失效 " removes them', async () => {
    native({
      vods_connectivity: ({ items }) =>
        items.map((extra: any) => ({ connectable: extra.key === 'a', extra })),
    })
    with_source(config({ sites: [site('a'), site('b'), site('c')] }))
    const wrapper = mount_in_page(Vod)
    await wrapper.find('.vod-check').trigger('click')
    await flushPromises()
    expect(toast.result).toHaveBeenCalledWith(
      expect.objectContaining({ title: '检测完成', content: '丢失：2 个点播源' }),
    )
    expect(wrapper.text()).not.toContain('点播功能')
    await wrapper.find('.vod-remove-invalid').trigger('click')
    await flushPromises()
    expect(use_lumtra_store().source!.sites.map((s) => s.key)).toEqual(['a'])
  })
})

describe('long lists', () => {
  // Removing one entry must leave the elements of the others as they were (keys by identity):
  // keyed by position, every entry after the removed one would be patched anew.
  it.each([
    ['sites', Vod, '.vod-entry', () => config({ sites: [site('a'), site('b'), site('c')] })],
    ['live sources', Live, '.live-entry', () =>
      config({ lives: [{ url: 'http://a' }, { url: 'http://b' }, { url: 'http://c' }] })],
    ['parsers', Parses, '.parse-entry', () =>
      config({ parses: ['a', 'b', 'c'].map((n) => ({ name: n, type: 0, url: `http://${n}` })) })],
  ])('removing one of the %s keeps the elements of the others', async (list, component, css, made) => {
    native()
    with_source(made())
    const store = use_lumtra_store()
    const data = () => (list === 'sites' ? undefined : (store.source as any)[list === 'parsers' ? 'parses' : 'lives'])
    const wrapper = mount_in_page(component, { data: data() })
    const before = wrapper.findAll(css).map((entry) => entry.element)
    expect(before).toHaveLength(3)
    const text_of_first = before[0].textContent
    await wrapper.findAll(css)[1].find('.entry-remove').trigger('click')
    await flushPromises()
    if (data()) await wrapper.setProps({ data: data() })
    const after = wrapper.findAll(css).map((entry) => entry.element)
    expect(after).toHaveLength(2)
    expect(after[0]).toBe(before[0])
    expect(after[1]).toBe(before[2])
    expect(after[0].textContent).toBe(text_of_first)
  })

  it('draws only the entries near the visible part of a long list', async () => {
    native()
    const sites = Array.from({ length: 5000 }, (_, i) => site(`s${i}`))
    with_source(config({ sites }))
    const wrapper = mount_in_page(Vod)
    const shown = wrapper.findAll('.vod-entry').length
    expect(shown).toBeGreaterThan(0)
    expect(shown).toBeLessThan(100)
    expect(wrapper.find('.list-counts').text()).toBe('总计：5000, 已检查: 0, 有效:0')
    expect(wrapper.find('.vod-entry').text()).toContain('接口名称：site s0')
  })

  it('a row check shows the new status of that row', async () => {
    native({ vods_connectivity: ({ items }) => items.map((extra: any) => ({ connectable: true, extra })) })
    with_source(config({ sites: [site('a'), site('b')] }))
    const wrapper = mount_in_page(Vod)
    await wrapper.findAll('.vod-entry')[1].find('.entry-check').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.vod-entry').map((entry) => entry.classes('text-green-600'))).toEqual([
      false,
      true,
    ])
    expect(wrapper.find('.list-counts').text()).toBe('总计：2, 已检查: 1, 有效:1')
  })

  it('a tab is drawn when first opened, with the counts of the configuration as it is then', async () => {
    const stored = config({
      sites: [site('a')],
      lives: [{ url: 'http://1', status: 1 }, { url: 'http://2', status: -1 }, { url: 'http://3' }],
    })
    native({ store_get: ({ key }) => (key === 'LUMTRA_SOURCE' ? JSON.stringify(stored) : null) })
    const wrapper = mount_in_page(Lumtra)
    await flushPromises()
    expect(wrapper.find('.tab-vod').exists()).toBe(true)
    expect(wrapper.find('.tab-live').exists()).toBe(false)
    await use_lumtra_store().remove_live(0)
    const live_tab = wrapper.findAll('.arco-tabs-tab').find((tab) => tab.text() === '直播源')!
    await live_tab.trigger('click')
    await flushPromises()
    expect(wrapper.find('.tab-live .list-counts').text()).toBe('总计：2, 已检查: 1, 有效:0')
    await use_lumtra_store().add_live({ name: 'n', url: 'http://4' })
    await flushPromises()
    expect(wrapper.find('.tab-live .list-counts').text()).toBe('总计：3, 已检查: 1, 有效:0')
    expect(wrapper.findAll('.tab-live .live-entry')).toHaveLength(3)
  })
})

describe('tab 直播源', () => {
  it('shows the type line for 0 only, and each channel', () => {
    native()
    const lives = [
      { name: 'A', type: 0, url: 'http://a', channels: [{ name: 'c', urls: ['http://1', 'http://2'] }] },
      { name: 'B', url: 'http://b', type: null },
    ]
    const wrapper = mount_in_page(Live, { data: lives })
    const entries = wrapper.findAll('.live-entry')
    expect(entries[0].find('.live-type').text()).toBe('类型：0')
    expect(entries[0].find('.live-channel').text()).toBe('名称： c地址：http://1http://2')
    expect(entries[1].find('.live-type').exists()).toBe(false)
    expect(entries[1].text()).not.toContain('频道')
  })

  it.each([
    ['  ', 'http://x', '请输入直播源名称'],
    ['name', ' ', '请输入直播源地址'],
    ['name', 'HTTP://x', '请输入有效的直播源地址'],
    ['name', 'rtmp://x', '请输入有效的直播源地址'],
    [' name ', ' https://x ', null],
  ])('adding %j with %j', async (name, url, error) => {
    native()
    with_source(config())
    const wrapper = mount_in_page(Live, { data: [] })
    const vm = wrapper.vm as any
    vm.show = true
    vm.name = name
    vm.url = url
    vm.add()
    await flushPromises()
    expect(vm.show).toBe(false)
    const lives = use_lumtra_store().source!.lives
    if (error) {
      expect(toast.error).toHaveBeenCalledWith(error)
      expect(lives).toEqual([])
    } else {
      expect(lives).toEqual([{ name: 'name', url: 'https://x' }])
    }
  })
  it('the add dialog is a small form with two fields, and adds what is typed in them', async () => {
    native()
    with_source(config())
    const wrapper = mount_in_page(Live, { data: [] })
    await wrapper.find('.live-add').trigger('click')
    await flushPromises()
    const form = document.body.querySelector('.arco-modal form.arco-form')!
    expect(form.classList).toContain('arco-form-size-small')
    const items = [...form.querySelectorAll('.arco-form-item')]
    expect(
      items.map((item) => [
        item.querySelector('.arco-form-item-label')!.textContent!.trim(),
        item.querySelector('input')!.placeholder,
      ]),
    ).toEqual([
      ['直播名称:', '输入直播源名称'],
      ['直播地址:', '输入直播源地址'],
    ])
    for (const [item, text] of [[items[0], ' 新闻 '], [items[1], 'http://tv/1']] as const) {
      const input = item.querySelector('input')!
      input.value = text
      input.dispatchEvent(new Event('input'))
    }
    ;[...document.body.querySelectorAll<HTMLElement>('.arco-modal-footer button')].at(-1)!.click()
    await flushPromises()
    expect(use_lumtra_store().source!.lives).toEqual([{ name: '新闻', url: 'http://tv/1' }])
  })
})

describe('whole-list checks of live sources and parsers', () => {
  it.each([
    ['live sources, none lost', Live, 'lives', '.live-check', true, ['toast', '检测完成！']],
    ['live sources, one lost', Live, 'lives', '.live-check', false, ['result', '丢失：1 个直播源']],
    ['parsers, none lost', Parses, 'parses', '.parses-check', true, ['result', '丢失：0 个解析器']],
  ])('%s', async (_, component, list, button, connectable, shown) => {
    native({
      live_connectivity: ({ items }) => items.map((extra: any) => ({ connectable, extra })),
      parses_connectivity: ({ items }) => items.map((extra: any) => ({ connectable, extra })),
    })
    with_source(config({ lives: [{ url: 'http://l' }], parses: [{ name: 'p', type: 0, url: 'http://p' }] }))
    const store = use_lumtra_store()
    const wrapper = mount_in_page(component, { data: (store.source as any)[list] })
    await wrapper.find(button).trigger('click')
    await flushPromises()
    const seen = [
      ...toast.success.mock.calls.map((c: any[]) => ['toast', c[0]]),
      ...toast.result.mock.calls.map((c: any[]) => ['result', c[0].content]),
    ]
    expect(seen).toEqual([shown])
  })
})

describe('other tabs', () => {
  it('each edit of the notice is set and saved right after its frame; a close hands over one not yet sent', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame'] })
    const calls = native()
    with_source(config({ warningText: 'old' }))
    const wrapper = mount_in_page(Warning)
    const input = wrapper.find('.warning-input input')
    expect((input.element as HTMLInputElement).value).toBe('old')
    const names = () => calls.map((call) => call.name)
    const set_texts = () =>
      calls
        .filter((call) => call.name === 'store_set')
        .map((call) => JSON.parse(call.args.value).warningText)
    const next_frame = async () => {
      vi.advanceTimersToNextFrame()
      // the task right after the frame
      vi.advanceTimersByTime(1)
      await flushPromises()
    }

    // Keys typed within one frame: the store follows at once, the settings after the frame,
    // with the newest text only.
    for (const text of ['n', 'ne', 'new']) await input.setValue(text)
    expect(use_lumtra_store().source!.warningText).toBe('new')
    expect(names()).toEqual([])
    await next_frame()
    expect(names()).toEqual(['store_set', 'store_save'])
    expect(set_texts()).toEqual(['new'])

    // Every later edit is saved too; no wait for the typing to settle.
    for (const text of ['newe', 'newer']) {
      await input.setValue(text)
      await next_frame()
    }
    expect(names().slice(2)).toEqual(['store_set', 'store_save', 'store_set', 'store_save'])
    expect(set_texts().slice(1)).toEqual(['newe', 'newer'])

    // Closing before the frame hands the text over at once; the window saves it.
    await input.setValue('newest')
    ;(window as any).__lumtra_before_close()
    expect(names().slice(6)).toEqual(['store_set'])
    expect(set_texts().at(-1)).toBe('newest')
    await next_frame()
    ;(window as any).__lumtra_before_close()
    expect(names().slice(6)).toEqual(['store_set'])

    // "保存" writes at once and leaves nothing pending.
    await input.setValue('saved')
    await wrapper.find('.warning-save').trigger('click')
    await flushPromises()
    expect(names().slice(7)).toEqual(['store_set', 'store_save'])
    await next_frame()
    expect(names().slice(7)).toEqual(['store_set', 'store_save'])
    expect(set_texts().at(-1)).toBe('saved')
    vi.useRealTimers()

    with_source(null)
    await wrapper.find('.warning-save').trigger('click')
    await flushPromises()
    expect(toast.success).toHaveBeenCalledWith('保存成功!')
  })

  it('the merge text shows the default address until edited and is kept as typed', async () => {
    const calls = native()
    const wrapper = mount_in_page(Mergin)
    const area = wrapper.find('textarea')
    expect((area.element as HTMLTextAreaElement).value).toBe(DEFAULT_MERGIN_URL)
    await area.setValue('https://a\nhttps://b')
    await flushPromises()
    expect(use_lumtra_store().merginSource).toBe('https://a\nhttps://b')
    expect(calls.map((call) => [call.name, call.args.key])).toEqual([
      ['store_set', 'LUMTRA_MERGIN_SOURCE'],
    ])
    // Emptied once from a typed text, and once more while the default shows.
    for (let round = 0; round < 2; round++) {
      await wrapper.find('textarea').setValue('')
      await flushPromises()
      expect((wrapper.find('textarea').element as HTMLTextAreaElement).value).toBe(DEFAULT_MERGIN_URL)
    }
  })

  it('" 删除 " on an ad removes exactly that entry', async () => {
    native()
    with_source(config({ ads: ['a', 'a', 'b'] }))
    const wrapper = mount_in_page(Ads, { data: use_lumtra_store().source!.ads })
    await wrapper.findAll('.ad-remove')[1].trigger('click')
    await flushPromises()
    expect(use_lumtra_store().source!.ads).toEqual(['a', 'b'])
  })

  it('" 删除 " on an ad carries its tooltip as the other tooltips do', async () => {
    native()
    const wrapper = mount_in_page(Ads, { data: ['a'] })
    const button = wrapper.find('.ad-remove')
    expect(button.attributes('title')).toBeUndefined()
    await button.trigger('mouseenter')
    await new Promise((resolve) => setTimeout(resolve, 150))
    await flushPromises()
    const tips = [...document.body.querySelectorAll('.arco-tooltip-content')]
    expect(tips.map((tip) => tip.textContent)).toEqual(['删除'])
  })

  it.each([
    ['http://s/a.jar;md5;abc;def', 'http://s/a.jar', 'md5:abc:def'],
    ['http://s/a.jar', 'http://s/a.jar', null],
  ])('spider %j shows %j and %j', (url, address, checksum) => {
    native()
    const wrapper = mount_in_page(Spider, { url })
    expect(wrapper.find('.spider-address').text()).toBe(address)
    expect(wrapper.find('.spider-checksum').exists() && wrapper.find('.spider-checksum').text()).toBe(
      checksum ?? false,
    )
  })

  it.each([
    ['a cancelled dialog', null, true, []],
    ['a failed download', '/tmp/s.jar', false, ['error', '下载失败!']],
    ['a download', '/tmp/s.jar', true, ['success', '下载成功!']],
  ])('spider " 下载 " with %s', async (_, path, ok, shown) => {
    const calls = native({ dialog_save: () => path, download: () => ok })
    const wrapper = mount_in_page(Spider, { url: 'http://s/a.jar;md5;x' })
    await wrapper.find('.spider-download').trigger('click')
    await flushPromises()
    const downloads = calls.filter((call) => call.name === 'download')
    expect(downloads.map((call) => call.args)).toEqual(path ? [{ url: 'http://s/a.jar', path }] : [])
    const seen = [
      ...toast.success.mock.calls.map((c: any[]) => ['success', c[0]]),
      ...toast.error.mock.calls.map((c: any[]) => ['error', c[0]]),
    ]
    expect(seen).toEqual(shown.length ? [shown] : [])
  })

  it('wallpaper follows the configuration and takes only web addresses', async () => {
    native()
    with_source(config({ wallpaper: 'http://w/1.jpg' }))
    const wrapper = mount_in_page(Wallpaper, { url: 'http://w/1.jpg' })
    const input = wrapper.find('.wallpaper-input input')
    expect((input.element as HTMLInputElement).value).toBe('http://w/1.jpg')
    for (const text of ['ftp://w/2.jpg', 'HTTPS://w/2.jpg', '  ']) {
      await input.setValue(text)
      await wrapper.find('.wallpaper-update').trigger('click')
    }
    expect(use_lumtra_store().source!.wallpaper).toBe('http://w/1.jpg')
    await input.setValue(' https://w/3.jpg ')
    await wrapper.find('.wallpaper-update').trigger('click')
    expect(use_lumtra_store().source!.wallpaper).toBe('https://w/3.jpg')
  })
})

describe('preview', () => {
  it.each([
    [null, '127.0.0.1'],
    [[], '127.0.0.1'],
    [['192.168.1.9', '10.0.0.2'], '192.168.1.9'],
  ])('lan_ip %j shows host %s', async (ips, host) => {
    native({ lan_ip: () => ips })
    const wrapper = mount_in_page(Preview)
    await flushPromises()
    expect(wrapper.find('.preview-address').text()).toBe(`http://${host}:8090/lumtra.json`)
  })

  it.each([
    ['no configuration', null, '/tmp/a.json', []],
    ['a cancelled dialog', config(), null, []],
    ['a configuration', config({ spider: 's' }), '/tmp/a.json', ['/tmp/a.json']],
  ])('" 下载 " with %s', async (_, configuration, path, saved) => {
    const calls = native({ lan_ip: () => null, dialog_save: () => path, save: () => true })
    with_source(configuration)
    const wrapper = mount_in_page(Preview)
    await wrapper.find('.preview-download').trigger('click')
    await flushPromises()
    expect(calls.filter((call) => call.name === 'dialog_save')).toHaveLength(1)
    const saves = calls.filter((call) => call.name === 'save')
    expect(saves.map((call) => call.args.path)).toEqual(saved)
    if (saved.length) {
      expect(saves[0].args.content).toBe(use_lumtra_store().source_text)
      expect(toast.success).toHaveBeenCalledWith('保存成功!')
    } else {
      expect(toast.success).not.toHaveBeenCalled()
    }
  })
})
