import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ArcoVue from '@arco-design/web-vue'
import BusyOverlay from './busy-overlay.vue'

const overlay = (props: { loading: boolean; tips: string; percent: number }) =>
  mount(BusyOverlay, { props, global: { plugins: [ArcoVue] } })

describe('busy-overlay', () => {
  it('is absent while not loading', () => {
    expect(overlay({ loading: false, tips: '1 / 2', percent: 0.5 }).find('.busy-overlay').exists())
      .toBe(false)
  })

  it('shows the spinner without a label when there is no progress', () => {
    const wrapper = overlay({ loading: true, tips: '', percent: 0 })
    expect(wrapper.find('.arco-spin').exists()).toBe(true)
    expect(wrapper.find('.arco-progress').exists()).toBe(false)
    expect(wrapper.find('.busy-label').exists()).toBe(false)
  })

  it('shows the ring and the label while progress is reported', () => {
    const wrapper = overlay({ loading: true, tips: '3 / 5', percent: 0.6 })
    expect(wrapper.find('.arco-spin').exists()).toBe(false)
    expect(wrapper.find('.arco-progress').exists()).toBe(true)
    expect(wrapper.find('.busy-label').element.textContent).toBe(' 当前进度: 3 / 5')
  })
})
