import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { QrcodeSvg } from 'qrcode.vue'
import { encode_qr, read_format } from './qr'
import QrCode from './components/qr-code.vue'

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

function library_modules(value: string): boolean[][] {
  const wrapper = mount(QrcodeSvg, { props: { value, level: 'Q', margin: 0 } })
  return modules_of(wrapper.find('svg').element)
}

describe('encode_qr', () => {
  // Texts whose data leaves no room for a higher level in the same version: the library's
  // encoder then draws level Q too and serves as the reference.
  it.each([
    ['http://192.168.100.200:8090/lumtra.json/x', 4],
    ['x'.repeat(80), 7],
    ['http://10.0.0.1:8090/' + 'y'.repeat(120), 10],
    ['héllo wörld ' + 'z'.repeat(300), 16],
  ])('%j gives the reference symbol at level Q (version %i)', (text, version) => {
    const reference = library_modules(text)
    expect(read_format(reference).level).toBe('Q')
    const symbol = encode_qr(text, 'Q')
    expect(symbol.version).toBe(version)
    expect(symbol.modules).toEqual(reference)
  })

  it('keeps level Q where the data would fit at a higher level', () => {
    const text = 'http://127.0.0.1:8090/lumtra.json'
    expect(read_format(library_modules(text)).level).toBe('H')
    expect(read_format(encode_qr(text, 'Q').modules).level).toBe('Q')
  })
})

describe('qr-code', () => {
  it('draws the address at level Q, 200 px, without margin, in #222 on white', async () => {
    const wrapper = mount(QrCode, { props: { value: 'http://127.0.0.1:8090/lumtra.json' } })
    const svg = wrapper.find('svg')
    expect([svg.attributes('width'), svg.attributes('height')]).toEqual(['200', '200'])
    const modules = modules_of(svg.element)
    expect(modules).toEqual(encode_qr('http://127.0.0.1:8090/lumtra.json', 'Q').modules)
    expect(read_format(modules).level).toBe('Q')
    await wrapper.setProps({ value: 'http://192.168.1.9:8090/lumtra.json' })
    expect(modules_of(wrapper.find('svg').element)).toEqual(
      encode_qr('http://192.168.1.9:8090/lumtra.json', 'Q').modules,
    )
  })
})
