import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ArcoVue, { Message } from '@arco-design/web-vue'
import '@arco-design/web-vue/dist/arco.css'
import '../../style.css'
import '../../test/match_media'
import { fake_bridge, type FakeHandler } from '../../test/fake_bridge'
import { ask_confirm } from '../../helpers'
import Playlist from './index.vue'
import TxtPreview from './txt-preview.vue'
import { DEFAULT_PLAYLIST_URL } from './settings'
import { use_playlist_store } from './store'
import { expect_keys_covered } from '../../test/busy_cover'
import { held_answer } from '../../test/held_answer'

vi.mock('../../helpers', async (original) => ({
  ...(await original<typeof import('../../helpers')>()),
  ask_confirm: vi.fn(),
}))

const TEXT = [
  'A,#genre#',
  'a,http://h/1',
  'b,http://[::1]/2',
  'c,rtmp://h/3',
  'B,#genre#',
  'E,#empty',
  'C,#genre2#',
  'd,HTTPS://[fe80::1]/4',
].join('\n')

let calls: ReturnType<typeof fake_bridge>
const mounted: { unmount(): void }[] = []

function mount_view(handlers: Record<string, FakeHandler> = {}) {
  calls = fake_bridge({
    hash: ({ content }) => `H(${content})`,
    get_content: ({ uri }) => (uri === 'list.txt' ? TEXT : ''),
    ...handlers,
  })
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(Playlist, { global: { plugins: [ArcoVue, pinia] }, attachTo: document.body })
  mounted.push(wrapper)
  return { wrapper, store: use_playlist_store() }
}

const names = (store: ReturnType<typeof use_playlist_store>) =>
  store.content.map((line) => line.name).join(' ')
const commands = (name: string) => calls.filter((c) => c.name === name)

beforeEach(() => {
  vi.spyOn(Message, 'success').mockImplementation(() => ({ close() {} }))
  vi.spyOn(Message, 'error').mockImplementation(() => ({ close() {} }))
  vi.spyOn(console, 'time').mockImplementation(() => {})
  vi.spyOn(console, 'timeEnd').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
})

describe('header', () => {
  it('starts with the default address and the group tab open', () => {
    const { wrapper } = mount_view()
    expect((wrapper.find('.txt-header input').element as HTMLInputElement).value).toBe(
      DEFAULT_PLAYLIST_URL,
    )
    expect(wrapper.find('.txt-group').exists()).toBe(true)
  })

  it('loads under the busy overlay and counts reachable / HTTP lines in the list title', async () => {
    const { handler, release } = held_answer(TEXT)
    const { wrapper, store } = mount_view({
      get_content: handler,
      urls_accessibility: () => ['http://h/1'],
    })
    const click = wrapper.find('.load-button').trigger('click')
    await flushPromises()
    expect(wrapper.find('.busy-overlay').exists()).toBe(true)
    release()
    await click
    await flushPromises()
    expect(wrapper.find('.busy-overlay').exists()).toBe(false)
    expect(names(store)).toBe('A a b c B E C d')
    await wrapper.find('.test-button').trigger('click')
    await flushPromises()
    expect(wrapper.text()).toContain('列表 1 / 3')
  })

  it('lifts the overlay when hashing fails', async () => {
    const { wrapper } = mount_view({ hash: () => Promise.reject('no') })
    wrapper.find('.load-button').trigger('click').catch(() => {})
    await flushPromises()
    expect(wrapper.find('.busy-overlay').exists()).toBe(false)
  })

  it('keeps the overlay until the last of two overlapping actions ends', async () => {
    const { handler, release } = held_answer([])
    const { wrapper, store } = mount_view({
      urls_accessibility: handler,
    })
    await store.update(TEXT)
    await wrapper.find('.test-button').trigger('click')
    await wrapper.find('.txt-header input').setValue('list.txt')
    await wrapper.find('.load-button').trigger('click')
    await flushPromises()
    expect(commands('get_content')).toHaveLength(1)
    expect(wrapper.find('.busy-overlay').exists()).toBe(true)
    release()
    await flushPromises()
    expect(wrapper.find('.busy-overlay').exists()).toBe(false)
  })

  it('takes no keys under the overlay: the covered parts are inert and the focus comes back after', async () => {
    const { handler, release } = held_answer([])
    const { wrapper, store } = mount_view({
      urls_accessibility: handler,
    })
    await store.update(TEXT)
    const button = wrapper.find('.test-button').element as HTMLElement
    button.focus()
    await wrapper.find('.test-button').trigger('click')
    await flushPromises()
    await expect_keys_covered(wrapper.find('.txt').element, button, release)
  })

  it.each([
    ['load', '.load-button', '加载失败：没有读到直播源'],
    ['merge', null, '合并失败：没有读到直播源'],
  ])('a %s that reads nothing says so and keeps the list', async (_, button, text) => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    const before = store.content
    await wrapper.find('.txt-header input').setValue('http://h/missing.txt')
    if (button) await wrapper.find(button).trigger('click')
    else {
      await wrapper.find('.merge-button').trigger('click')
      await flushPromises()
      const input = document.body.querySelector<HTMLInputElement>('.merge-path input')!
      input.value = 'http://h/missing.txt'
      input.dispatchEvent(new Event('input'))
      await flushPromises()
      ;[...document.body.querySelectorAll<HTMLElement>('.arco-modal-footer button')].at(-1)!.click()
    }
    await flushPromises()
    expect(commands('get_content').map((c) => c.args.uri)).toEqual(['http://h/missing.txt'])
    expect(Message.error).toHaveBeenCalledWith(text)
    expect(store.content).toBe(before)
  })

  it('" 测试 " with an empty path box does nothing even with lines loaded', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await wrapper.find('.txt-header input').setValue('   ')
    await wrapper.find('.test-button').trigger('click')
    await flushPromises()
    expect(commands('urls_accessibility')).toEqual([])
  })
})

describe('deleting', () => {
  it.each([
    ['.remove-ipv6', '确定要删除所有IPv6直播源吗', 'A a c B E C'],
    ['.remove-failed-button', '确定要删除这些直播源吗', 'A c B E C'],
  ])('%s asks, removes and reports', async (button, question, left) => {
    vi.mocked(ask_confirm).mockResolvedValue()
    const { wrapper, store } = mount_view({ urls_accessibility: () => [] })
    await store.update(TEXT)
    await store.check()
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await wrapper.find(button).trigger('click')
    await flushPromises()
    expect(ask_confirm).toHaveBeenCalledWith(question)
    expect(names(store)).toBe(left)
    expect(Message.success).toHaveBeenCalledWith('删除完成')
  })

  it('a cancelled question or nothing to delete changes and shows nothing', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    vi.mocked(ask_confirm).mockRejectedValueOnce(undefined)
    await wrapper.find('.remove-ipv6').trigger('click')
    vi.mocked(ask_confirm).mockResolvedValueOnce()
    await wrapper.find('.remove-failed-button').trigger('click')
    await flushPromises()
    expect(names(store)).toBe('A a b c B E C d')
    expect(Message.success).not.toHaveBeenCalled()
  })
})

describe('list tab', () => {
  const text = 'A,#genre#\na,http://h/1\nB,#genre#\nb,http://h/1\nc,http://h/2'

  it.each([
    ['a header deletes only itself', 0, 'a,http://h/1\nB,#genre#\nb,http://h/1\nc,http://h/2'],
    ['a channel leaves another line with its address', 1,
      'A,#genre#\nB,#genre#\nb,http://h/1\nc,http://h/2'],
  ])('" 删除选中 " of %s', async (_, row, left) => {
    vi.mocked(ask_confirm).mockResolvedValue()
    const { wrapper, store } = mount_view()
    await store.update(text)
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    const rows = wrapper.findAll('.list-table tbody tr')
    await rows[row].find('input[type="checkbox"]').setValue(true)
    const checked = rows.map((r) => r.classes('arco-table-tr-checked'))
    expect(checked).toEqual(rows.map((_, i) => i === row))
    await wrapper.find('.remove-selected').trigger('click')
    await flushPromises()
    expect(ask_confirm).toHaveBeenCalledWith('确定要删除选中项吗')
    expect(store.content_text).toBe(left)
    expect(Message.success).toHaveBeenCalledWith('删除完成')
  })
})

describe('raw text', () => {
  it('applies the edited text when the area loses focus, not while typing', async () => {
    const { wrapper, store } = mount_view()
    await store.update('a,http://h/1')
    await wrapper.findAll('.arco-tabs-tab')[1].trigger('click')
    const area = wrapper.find('.raw-text textarea')
    expect((area.element as HTMLTextAreaElement).value).toBe('a,http://h/1')
    await area.trigger('focus')
    await area.setValue('a,http://h/1\nnew')
    await flushPromises()
    expect(commands('hash')).toHaveLength(1)
    await area.setValue('a,http://h/1\nnew,http://h/2\ndropped')
    await area.trigger('blur')
    await flushPromises()
    expect(store.content_text).toBe('a,http://h/1\nnew,http://h/2')
    expect((area.element as HTMLTextAreaElement).value).toBe(store.content_text)
  })
})

describe('raw text, shown again', () => {
  it('shows the changes made in another tab', async () => {
    const { wrapper, store } = mount_view()
    await store.update('a,http://h/1\nb,http://h/2')
    const tabs = () => wrapper.findAll('.arco-tabs-tab')
    await tabs()[1].trigger('click')
    await tabs()[0].trigger('click')
    await flushPromises()
    await wrapper.findAll('.list-table tbody tr.line-row')[0].find('.act-delete').trigger('click')
    await tabs()[1].trigger('click')
    await flushPromises()
    const area = wrapper.find('.raw-text textarea').element as HTMLTextAreaElement
    expect(area.value).toBe('b,http://h/2')
  })
})

describe('group tab', () => {
  it('lists groups with counts and deletes an empty group by its header line only', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT + '\nE,#empty2')
    await flushPromises()
    const entries = () => wrapper.findAll('.group-entry')
    expect(entries().map((entry) => entry.text())).toEqual(['A(3)', 'B(0)', 'E(0)', 'C(1)', 'E(0)'])
    expect(entries()[0].find('.group-delete').exists()).toBe(false)
    await entries()[2].find('.group-delete').trigger('click')
    expect(store.content.map((line) => line.raw)).not.toContain('E,#empty')
    expect(store.content.map((line) => line.raw)).toContain('E,#empty2')
    expect(store.content).toHaveLength(8)
  })

  it('moves the selected lines of the chosen group to the clicked group', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await flushPromises()
    await wrapper.findAll('.group-entry')[0].trigger('click')
    expect(wrapper.findAll('.group-table tbody tr')).toHaveLength(3)
    const checkboxes = wrapper.findAll('.group-table tbody input[type="checkbox"]')
    await checkboxes[0].setValue(true)
    await checkboxes[2].setValue(true)
    await wrapper.find('.group-move-selected').trigger('click')
    await flushPromises()
    const targets = [...document.body.querySelectorAll<HTMLElement>('.move-entry')]
    targets[3].click()
    await flushPromises()
    expect(store.content_text).toBe(
      'A,#genre#\nb,http://[::1]/2\nB,#genre#\nE,#empty\nC,#genre2#\nd,HTTPS://[fe80::1]/4\na,http://h/1\nc,rtmp://h/3',
    )
    expect(wrapper.findAll('.group-table tbody tr')).toHaveLength(1)
  })
})

describe('merge dialog', () => {
  it.each([
    ['  list.txt ', 'list.txt'],
    ['   ', null],
  ])('merges %j', async (typed, sent) => {
    const { wrapper, store } = mount_view()
    await store.update('z,http://h/0')
    await wrapper.find('.merge-button').trigger('click')
    await flushPromises()
    const input = document.body.querySelector<HTMLInputElement>('.merge-path input')!
    input.value = typed
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    const ok = [...document.body.querySelectorAll<HTMLElement>('.arco-modal-footer button')].at(-1)!
    ok.click()
    await flushPromises()
    expect(commands('get_content').map((c) => c.args.uri)).toEqual(sent ? [sent] : [])
    expect(store.content).toHaveLength(sent ? 9 : 1)
  })
})

describe('preview', () => {
  function mount_preview(handlers: Record<string, FakeHandler>) {
    calls = fake_bridge({ hash: ({ content }) => content, ...handlers })
    const pinia = createPinia()
    setActivePinia(pinia)
    const wrapper = mount(TxtPreview, { global: { plugins: [ArcoVue, pinia] } })
    mounted.push(wrapper)
    return wrapper
  }

  it.each([
    [null, 'http://127.0.0.1:8090/playlist.txt'],
    [[], 'http://127.0.0.1:8090/playlist.txt'],
    [['192.168.1.5', '10.0.0.2'], 'http://192.168.1.5:8090/playlist.txt'],
  ])('lan_ip %j shows %s', async (answer, address) => {
    const wrapper = mount_preview({ lan_ip: () => answer })
    await flushPromises()
    expect(wrapper.find('.preview-address').text()).toBe(address)
  })

  it('publishes the text form before the dialog opens', async () => {
    const { wrapper, store } = mount_view({ cache: () => null, lan_ip: () => null })
    await store.update('a,http://h/1,x')
    await wrapper.find('.preview-button').trigger('click')
    await flushPromises()
    expect(commands('cache')[0].args).toEqual({ key: 'playlist', value: 'a,http://h/1' })
    expect(document.body.querySelector('.txt-preview')).not.toBeNull()
  })

  it.each([
    ['/tmp/p.txt', true, 'success', '保存成功!'],
    ['/tmp/p.txt', false, 'error', '保存失败!'],
    [null, true, null, null],
  ] as const)('saves to %j answering %j', async (path, saved, toast, text) => {
    const wrapper = mount_preview({ lan_ip: () => null, dialog_save: () => path, save: () => saved })
    await use_playlist_store().update('a,http://h/1,x')
    await wrapper.find('.preview-download').trigger('click')
    await flushPromises()
    expect(calls.find((c) => c.name === 'dialog_save')?.args).toEqual({
      filters: [{ name: 'playlist', extensions: ['txt'] }],
    })
    expect(commands('save').map((c) => c.args)).toEqual(
      path ? [{ path, content: 'a,http://h/1' }] : [],
    )
    if (toast) expect(Message[toast]).toHaveBeenCalledWith(text)
    else expect(Message.success).not.toHaveBeenCalled()
  })
})

describe('tables at scale and their buttons', () => {
  const list_rows = (wrapper: ReturnType<typeof mount_view>['wrapper']) =>
    wrapper.findAll('.list-table tbody tr.line-row')

  it.each([
    ['.preview-button', '预览'],
    ['.remove-failed-button', '删除无效源'],
    ['.remove-selected', '删除选中'],
    ['.remove-ipv6', '删除IPv6源'],
    ['.group-remove-selected', '删除选中'],
    ['.group-move-selected', '转移选中'],
  ])('%s reads exactly %j, with an empty list too', async (button, text) => {
    const { wrapper } = mount_view()
    await flushPromises()
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await flushPromises()
    expect(wrapper.find(button).element.textContent).toBe(text)
  })

  it('keeps the list buttons under a filter that hides every row', async () => {
    vi.mocked(ask_confirm).mockResolvedValue()
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await wrapper.find('.list-table .arco-table-filters').trigger('click')
    await flushPromises()
    const input = document.body.querySelector<HTMLInputElement>('.text-filter input')!
    input.value = 'nothing like it'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    ;[...document.body.querySelectorAll<HTMLElement>('.text-filter button')].at(-1)!.click()
    await flushPromises()
    expect(list_rows(wrapper)).toHaveLength(0)
    await wrapper.find('.remove-ipv6').trigger('click')
    await flushPromises()
    expect(names(store)).toBe('A a c B E C')
  })

  it.each([
    ['无效', ['error', 'error']],
    ['有效', ['ok']],
    ['全部', ['-', 'ok', 'error', '-', '-', '-', '-', 'error']],
  ])('the status filter %s keeps the rows %j', async (choice, statuses) => {
    const { wrapper, store } = mount_view({ urls_accessibility: () => ['http://h/1'] })
    await store.update(TEXT)
    await store.check()
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await wrapper.findAll('.list-table .arco-table-filters')[2].trigger('click')
    await flushPromises()
    const popup = document.body.querySelector<HTMLElement>('.arco-table-filters-content')!
    expect([...popup.querySelectorAll('button')].map((button) => button.textContent)).toEqual([
      '重置',
      '确定',
    ])
    const radio = [...popup.querySelectorAll<HTMLElement>('.arco-radio')].find(
      (entry) => entry.textContent!.trim() === choice,
    )!
    radio.querySelector('input')!.click()
    await flushPromises()
    ;[...popup.querySelectorAll<HTMLElement>('button')].at(-1)!.click()
    await flushPromises()
    expect(list_rows(wrapper).map((row) => row.find('.line-status').text())).toEqual(statuses)
  })

  it('drops selected addresses that a load takes away', async () => {
    vi.mocked(ask_confirm).mockResolvedValue()
    const lists: Record<string, string> = {
      'one.txt': 'a,http://h/1\nb,http://h/2',
      'two.txt': 'b,http://h/2\nc,http://h/3',
    }
    const { wrapper, store } = mount_view({ get_content: ({ uri }) => lists[uri] })
    const load = async (uri: string) => {
      await wrapper.find('.txt-header input').setValue(uri)
      await wrapper.find('.load-button').trigger('click')
      await flushPromises()
    }
    await load('one.txt')
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    for (const row of list_rows(wrapper)) await row.find('input[type="checkbox"]').setValue(true)
    await load('two.txt')
    await load('one.txt')
    // http://h/1 was gone in between: it comes back unselected, http://h/2 stayed selected.
    expect(list_rows(wrapper).map((row) => row.classes('arco-table-tr-checked'))).toEqual([false, true])
    await wrapper.find('.remove-selected').trigger('click')
    await flushPromises()
    expect(store.content_text).toBe('a,http://h/1')
    expect(Message.success).toHaveBeenCalledWith('删除完成')
  })

  it('removing a row keeps the elements of the other rows', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    const before = list_rows(wrapper).map((row) => row.element)
    await list_rows(wrapper)[2].find('.act-delete').trigger('click')
    await flushPromises()
    const after = list_rows(wrapper).map((row) => row.element)
    expect(after).toEqual([...before.slice(0, 2), ...before.slice(3)])
    after.forEach((element, i) => expect(element).toBe(i < 2 ? before[i] : before[i + 1]))
  })

  it('makes a row tooltip only when the pointer reaches it', async () => {
    const { wrapper, store } = mount_view({ urls_accessibility: () => ['http://h/1'] })
    await store.update(TEXT)
    await store.check()
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await flushPromises()
    const tips = () => [...document.body.querySelectorAll('.arco-tooltip-content')]
    expect(tips()).toHaveLength(0)
    await list_rows(wrapper)[1].find('.line-status').trigger('mouseenter')
    await new Promise((resolve) => setTimeout(resolve, 150))
    await flushPromises()
    expect(tips().map((tip) => tip.textContent)).toEqual([
      '当前连接可以打开，无法确定内容是否可以正常观看',
    ])
  })

  it('keeps a clicked button in place when the pointer has just reached it', async () => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await flushPromises()
    const button = list_rows(wrapper)[0].find('.act-delete')
    await button.trigger('mouseenter')
    await button.trigger('mousedown')
    await new Promise((resolve) => setTimeout(resolve, 150))
    await flushPromises()
    expect(list_rows(wrapper)[0].find('.act-delete').element).toBe(button.element)
  })

  it('draws only the rows in view of a long list and follows the scroll', async () => {
    const { wrapper, store } = mount_view()
    const lines = Array.from({ length: 2000 }, (_, i) => `n${i},http://h/${i}`)
    await store.update(lines.join('\n'))
    await wrapper.findAll('.arco-tabs-tab')[0].trigger('click')
    await flushPromises()
    const drawn = list_rows(wrapper)
    expect(drawn.length).toBeLessThan(50)
    expect(drawn[0].text()).toContain('http://h/0')
    expect(wrapper.find('.list-table .arco-pagination-total').text()).toBe('共 2000 条')
    const body = wrapper.find('.list-table .line-table-body')
    body.element.scrollTop = 10_000
    await body.trigger('scroll')
    expect(list_rows(wrapper).at(-1)!.text()).toContain('http://h/49')
  })

  it('the merge dialog is a form with one field', async () => {
    const { wrapper } = mount_view()
    await wrapper.find('.merge-button').trigger('click')
    await flushPromises()
    const items = document.body.querySelectorAll('.arco-modal form .arco-form-item')
    expect(items).toHaveLength(1)
    expect(items[0].querySelector('.arco-form-item-label')!.textContent!.trim()).toBe('直播源')
    expect(items[0].querySelector('.arco-form-item-extra')!.textContent).toBe(
      ' 新的直播源将被合并到当前打开的直播源当中 ',
    )
  })
})

describe('text sizes', () => {
  // jsdom does not lay out: it answers the declared size, so a rem size shows as such.
  const size = (element: Element | null | undefined) => element && getComputedStyle(element).fontSize

  async function hover_tip(element: Element, text: string) {
    element.dispatchEvent(new MouseEvent('mouseenter'))
    await new Promise((resolve) => setTimeout(resolve, 150))
    await flushPromises()
    return [...document.body.querySelectorAll('.arco-tooltip-content')].find(
      (tip) => tip.textContent === text,
    )
  }

  it.each([
    ['the tooltip of " 测试 "', 'group', (root: Element) =>
      hover_tip(root.querySelector('.test-button')!, '仅测试直播源是否可以打开')],
    ['the tooltip of a "状态" cell', 'list', (root: Element) =>
      hover_tip(root.querySelector('.list-table .line-status')!, '未测试或无法打开')],
    ['a header title of the list table', 'list', (root: Element) =>
      root.querySelector('.list-table th:nth-child(2)')],
    ['the raw text', 'text', (root: Element) => root.querySelector('.raw-text textarea')],
  ])('%s is 12px', async (_, tab, reveal) => {
    const { wrapper, store } = mount_view()
    await store.update(TEXT)
    const tabs = { list: 0, text: 1, group: 2 }
    await wrapper.findAll('.arco-tabs-tab')[tabs[tab as keyof typeof tabs]].trigger('click')
    await flushPromises()
    expect(size(await reveal(wrapper.element))).toBe('12px')
  })
})

describe('page-size chooser', () => {
  const OPTION = /^(\d+) 条\/页$/

  async function choose_size(table: Element, size: number) {
    table.querySelector<HTMLElement>('.arco-pagination-options .arco-select-view')!.click()
    await flushPromises()
    // Popups of other choosers stay in the document, hidden.
    const options = [...document.body.querySelectorAll<HTMLElement>('.arco-select-option')].filter(
      (option) => option.closest<HTMLElement>('.arco-trigger-popup-wrapper')!.style.display !== 'none',
    )
    const offered = options.map((option) => Number(option.textContent!.trim().match(OPTION)?.[1]))
    options.find((option) => option.textContent!.trim() === `${size} 条/页`)?.click()
    await flushPromises()
    return offered
  }

  it.each([
    ['list', 0, '.list-table', 50],
    ['group', 2, '.group-table', 200],
  ])('the %s table offers its own size again after another was chosen', async (_, tab, css, own) => {
    const { wrapper, store } = mount_view()
    const lines = Array.from({ length: 450 }, (_, i) => `n${i},http://h/${i}`)
    await store.update(['G,#genre#', ...lines].join('\n'))
    await wrapper.findAll('.arco-tabs-tab')[tab].trigger('click')
    await flushPromises()
    if (tab === 2) await wrapper.findAll('.group-entry')[0].trigger('click')
    const table = wrapper.find(css).element
    const rows = tab === 0 ? 451 : 450
    const shown = () => ({
      chosen: table.querySelector('.arco-pagination-options .arco-select-view-value')!.textContent,
      pages: Number([...table.querySelectorAll('li.arco-pagination-item')].at(-1)!.textContent),
    })
    expect(shown()).toEqual({ chosen: `${own} 条/页`, pages: Math.ceil(rows / own) })
    const offered = await choose_size(table, 10)
    expect(offered).toContain(own)
    expect(offered).toEqual([...offered].sort((a, b) => a - b))
    expect(shown()).toEqual({ chosen: '10 条/页', pages: Math.ceil(rows / 10) })
    await choose_size(table, own)
    expect(shown()).toEqual({ chosen: `${own} 条/页`, pages: Math.ceil(rows / own) })
  })
})

describe('path boxes', () => {
  it.each([
    ['the header', ['/tmp/a.txt', '/tmp/b.txt'], '/tmp/a.txt'],
    ['the header', null, DEFAULT_PLAYLIST_URL],
    ['the merge dialog', ['/tmp/c.txt'], '/tmp/c.txt'],
    ['the merge dialog', null, ''],
  ])('%s: the attached button "文件" picks a file (answer %j)', async (where, answer, shown) => {
    const { wrapper } = mount_view({ dialog_open: () => answer })
    if (where === 'the merge dialog') {
      await wrapper.find('.merge-button').trigger('click')
      await flushPromises()
    }
    const box = document.body.querySelector(where === 'the header' ? '.txt-header' : '.merge-form')!
    const group = box.querySelector('.arco-input-group')!
    const button = group.lastElementChild as HTMLElement
    expect(button.matches('button.arco-btn')).toBe(true)
    expect(button.textContent!.trim()).toBe('文件')
    expect(button.querySelector('svg.arco-icon-file')).not.toBeNull()
    button.click()
    await flushPromises()
    expect(commands('dialog_open').map((c) => c.args)).toEqual([
      { multiple: true, filters: [{ name: 'playlist.txt', extensions: ['txt'] }] },
    ])
    expect(group.querySelector('input')!.value).toBe(shown)
  })
})
