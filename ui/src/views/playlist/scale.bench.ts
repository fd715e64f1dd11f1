// The playlist view with 10,000 channel lines in the page's test environment, the native side
// answering at once: what the page itself costs per action. Run: npx vitest bench --run
import { bench, describe } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ArcoVue from '@arco-design/web-vue'
import '../../test/match_media'
import { fake_bridge } from '../../test/fake_bridge'
import Playlist from './index.vue'
import { dedupe_lines, type PlaylistLine } from './store'

const GROUPS = 100
const PER_GROUP = 100
const rows: string[] = []
for (let g = 0; g < GROUPS; g++) {
  rows.push(`组${g},#genre#`)
  for (let i = 0; i < PER_GROUP; i++) rows.push(`频道${g}-${i},http://127.0.0.1/s/${g}/${i}.mp4`)
}
const TEXT = rows.join('\n')
const REACHABLE = rows.map((row) => row.split(',')[1]).filter((_, i) => i % 3 !== 0)

function mount_view() {
  fake_bridge({
    hash: ({ content }) => `H(${content})`,
    get_content: () => TEXT,
    urls_accessibility: () => REACHABLE,
  })
  const pinia = createPinia()
  setActivePinia(pinia)
  return mount(Playlist, { global: { plugins: [ArcoVue, pinia] }, attachTo: document.body })
}

type View = ReturnType<typeof mount_view>

async function until(test: () => boolean) {
  while (!test()) await new Promise((resolve) => setTimeout(resolve, 0))
}

async function loaded(): Promise<View> {
  const view = mount_view()
  await view.find('.load-button').trigger('click')
  await until(
    () => !view.find('.busy-overlay').exists() && view.findAll('.group-entry').length === GROUPS,
  )
  return view
}

async function list_tab(view: View) {
  await view.findAll('.arco-tabs-tab')[0].trigger('click')
  await flushPromises()
}

const options = { iterations: 5, warmupIterations: 1, time: 0 }
let view: View | undefined
const teardown = () => {
  view?.unmount()
  view = undefined
}

// Each run on a freshly loaded view showing the list tab.
const on_list_tab = {
  ...options,
  setup: async () => {
    view = await loaded()
    await list_tab(view)
  },
  teardown,
}

describe('playlist view, 10,000 channel lines', () => {
  bench(
    '" 加载 " until the groups show',
    async () => {
      teardown()
      view = await loaded()
    },
    { ...options, teardown },
  )

  bench(
    '" 测试 " of the whole list',
    async () => {
      await view!.find('.test-button').trigger('click')
      await until(() => !view!.find('.busy-overlay').exists())
      await flushPromises()
    },
    on_list_tab,
  )

  bench(
    'removing one row of the list tab',
    async () => {
      await view!.find('.list-table tbody tr .act-delete').trigger('click')
      await flushPromises()
    },
    on_list_tab,
  )

  bench(
    'applying an edited raw text',
    async () => {
      const area = view!.find('.raw-text textarea')
      const text = (area.element as HTMLTextAreaElement).value
      const before = view!.find('.group-entry').text()
      await area.trigger('focus')
      // Drops the first channel line, under the first header.
      const first = text.indexOf('\n')
      await area.setValue(text.slice(0, first) + text.slice(text.indexOf('\n', first + 1)))
      await area.trigger('change')
      await area.trigger('blur')
      await until(() => view!.find('.group-entry').text() !== before)
    },
    {
      ...options,
      setup: async () => {
        view = await loaded()
        await view.findAll('.arco-tabs-tab')[1].trigger('click')
        await flushPromises()
      },
      teardown,
    },
  )
})

// De-duplication alone on a large real-world shape: 24,000 lines in 145 groups, every header
// written twice with half of its channels under each copy, and a tenth of the channels repeated.
describe('dedupe_lines, 24,000 lines', () => {
  // Hashes of 16 hex digits, as the native side gives; equal lines get equal ones.
  const hashes = new Map<string, string>()
  const hash_of = (raw: string) => {
    if (!hashes.has(raw)) hashes.set(raw, hashes.size.toString(16).toUpperCase().padStart(16, '0'))
    return hashes.get(raw)!
  }
  const line = (raw: string): PlaylistLine => {
    const [name, url] = raw.split(',')
    return { name, url, online: 0, http: !url.startsWith('#'), group: url.startsWith('#'), raw,
      hash: hash_of(raw) }
  }
  const lines: PlaylistLine[] = []
  const PER = 82
  for (let half = 0; half < 2; half++) {
    for (let g = 0; g < 145; g++) {
      lines.push(line(`组${g},#genre#`))
      for (let i = 0; i < PER; i++) {
        const n = half * PER + i
        lines.push(line(`频道${g}-${n % 10 === 9 ? n - 1 : n},http://127.0.0.1/s/${g}/${n}.mp4`))
      }
    }
  }

  bench('dedupe_lines', () => {
    dedupe_lines(lines)
  }, { iterations: 50, warmupIterations: 5, time: 0 })
})
