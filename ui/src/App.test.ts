import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia } from 'pinia'
import ArcoVue from '@arco-design/web-vue'
import App from './App.vue'
import { fake_bridge } from './test/fake_bridge'

function mount_app() {
  fake_bridge()
  return mount(App, { global: { plugins: [ArcoVue, createPinia()] } })
}

const visible = (wrapper: ReturnType<typeof mount>, css: string) =>
  (wrapper.find(css).element as HTMLElement).style.display !== 'none'

describe('App', () => {
  it('starts on the playlist view with both views created', () => {
    const wrapper = mount_app()
    const entries = wrapper.findAll('.nav-entry')
    expect(entries.map((entry) => entry.text())).toEqual(['直播源', 'Lumtra'])
    expect(entries[0].classes()).toContain('bg-blue-100')
    expect(visible(wrapper, '.view-playlist')).toBe(true)
    expect(visible(wrapper, '.view-lumtra')).toBe(false)
  })

  it('switches views by hiding, never destroying them', async () => {
    const wrapper = mount_app()
    const playlist = wrapper.find('.view-playlist').element
    await wrapper.findAll('.nav-entry')[1].trigger('click')
    expect(visible(wrapper, '.view-lumtra')).toBe(true)
    expect(visible(wrapper, '.view-playlist')).toBe(false)
    await wrapper.findAll('.nav-entry')[1].trigger('click')
    expect(visible(wrapper, '.view-lumtra')).toBe(true)
    await wrapper.findAll('.nav-entry')[0].trigger('click')
    expect(wrapper.find('.view-playlist').element).toBe(playlist)
    expect(visible(wrapper, '.view-playlist')).toBe(true)
    expect(wrapper.findAll('.nav-entry')[1].classes()).not.toContain('bg-blue-100')
  })
})
