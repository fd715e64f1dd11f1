// The configuration view at scale in the page's test environment (no layout, so a virtual list
// draws what a 900 px high list would). Run: npx vitest bench --run src/views/lumtra
import { bench, describe } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import ArcoVue from '@arco-design/web-vue'
import { fake_bridge } from '../../test/fake_bridge'
import { config } from './test_config'
import { use_lumtra_store, type Configuration } from './store'
import Lumtra from './index.vue'

function configuration(sites: number, lives: number): Configuration {
  return config({
    sites: Array.from({ length: sites }, (_, i) => ({
      key: `s${i}`,
      name: `站点${i}`,
      type: 3,
      api: `http://127.0.0.1:9/api/${i}`,
      searchable: 1,
      quickSearch: i % 2,
      filterable: 1,
      features: '点播搜索, 列表筛选',
      ...(i % 10 === 0 ? { ext: { token: `t${i}`, list: [1, 2] } } : {}),
    })),
    lives: Array.from({ length: lives }, (_, i) => ({
      name: `直播${i}`,
      group: 'g',
      type: 0,
      url: `http://127.0.0.1:9/live/${i}.txt`,
    })),
    parses: [{ name: 'p', type: 0, url: 'http://127.0.0.1:9/p' }],
    warningText: 'hi',
  })
}

const options = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 }

function mounted(sites: number, lives: number) {
  document.body.innerHTML = ''
  setActivePinia(createPinia())
  const stored = JSON.stringify(configuration(sites, lives))
  fake_bridge({
    store_get: ({ key }) => (key === 'LUMTRA_SOURCE' ? stored : null),
    store_set: () => null,
    store_save: () => null,
  })
  return mount(Lumtra, { global: { plugins: [ArcoVue] }, attachTo: document.body })
}

const tab = (wrapper: VueWrapper, title: string) =>
  wrapper.findAll('.arco-tabs-tab').find((t) => t.text() === title)!.trigger('click')

for (const [sites, lives] of [
  [5000, 500],
  [20000, 2000],
]) {
  describe(`${sites} sites, ${lives} live sources`, () => {
    let wrapper: VueWrapper
    let removed = 0

    bench(
      'restore and draw the view',
      async () => {
        wrapper?.unmount()
        wrapper = mounted(sites, lives)
        await flushPromises()
      },
      {
        ...options,
        teardown: () =>
          console.log(`${sites} sites: ${document.querySelectorAll('.view-lumtra *').length} elements`),
      },
    )

    bench(
      'switch to 直播源 and back',
      async () => {
        await tab(wrapper, '直播源')
        await tab(wrapper, '点播源')
      },
      options,
    )

    bench(
      'remove one site',
      async () => {
        const store = use_lumtra_store()
        await store.remove_by([store.source!.sites[++removed]])
        await flushPromises()
      },
      options,
    )

    bench(
      'persist',
      async () => {
        await use_lumtra_store().update_wallpaper(`http://w/${removed++}`)
      },
      options,
    )

    bench(
      'keystroke in 提示',
      async () => {
        await tab(wrapper, '提示')
        const input = wrapper.find('.warning-input input')
        await input.setValue((input.element as HTMLInputElement).value + 'x')
        await flushPromises()
      },
      options,
    )
  })
}
