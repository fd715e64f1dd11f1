import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import QrCode from './qr-code.vue'

// The dark modules of a drawing made of one path of runs "M{x} {y}h{w}v1H{x}z".
function modules_of(svg: Element): boolean[][] {
  const size = Number(svg.getAttribute('viewBox')!.split(' ')[2])
  const modules = Array.from({ length: size }, () => new Array<boolean>(size).fill(false))
  const fill = [...svg.querySelectorAll('path')].find((path) => path.getAttribute('fill') !== '#fff')
  for (const [, x, y, width] of fill!.getAttribute('d')!.matchAll(/M(\d+)[ ,](\d+) ?h(\d+)/g)) {
    for (let i = 0; i < Number(width); i++) modules[Number(y)][Number(x) + i] = true
  }
  return modules
}

// The error-correction level a reader takes from the format bits beside the top-left finder.
function level_of(modules: boolean[][]): string {
  const places: [number, number][] = [
    [8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8],
    [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8],
  ]
  let bits = 0
  places.forEach(([x, y], i) => (bits |= (modules[y][x] ? 1 : 0) << i))
  return ['M', 'L', 'H', 'Q'][((bits ^ 0x5412) >>> 13) & 3]
}

describe('qr-code', () => {
  // These addresses would fit level H in the same version: the level must stay Q.
  it.each([
    ['http://127.0.0.1:8090/lumtra.json', 4],
    ['http://192.168.100.200:8090/playlist.txt', 4],
    ['héllo wörld ' + 'z'.repeat(300), 16],
  ])('draws %j at level Q in version %i', (text, version) => {
    const svg = mount(QrCode, { props: { value: text } }).find('svg').element
    const modules = modules_of(svg)
    expect(modules.length).toBe(17 + 4 * version)
    expect(level_of(modules)).toBe('Q')
  })

  it('is 200 px without margin and is drawn again when the address changes', async () => {
    const wrapper = mount(QrCode, { props: { value: 'http://127.0.0.1:8090/lumtra.json' } })
    const svg = wrapper.find('svg')
    expect([svg.attributes('width'), svg.attributes('height')]).toEqual(['200', '200'])
    const before = modules_of(svg.element)
    // Finder pattern at the very corner: no quiet margin.
    expect(before[0].slice(0, 7).every(Boolean)).toBe(true)
    await wrapper.setProps({ value: 'http://192.168.1.9:8090/lumtra.json' })
    expect(modules_of(wrapper.find('svg').element)).not.toEqual(before)
  })
})
