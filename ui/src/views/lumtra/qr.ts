// QR code (model 2) of a text in byte mode at one fixed error-correction level. The smallest
// version that holds the text is used, and the level is never raised above the one asked for,
// even where the data would still fit: a reader sees exactly the level chosen here.

export type Level = 'L' | 'M' | 'Q' | 'H'

const LEVEL_INDEX: Record<Level, number> = { L: 0, M: 1, Q: 2, H: 3 }
// The two format bits of each level, as the symbol carries them.
const LEVEL_BITS: Record<Level, number> = { L: 1, M: 0, Q: 3, H: 2 }

// By level, then version (index 0 unused).
const ECC_CODEWORDS_PER_BLOCK = [
  [-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
  [-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28],
  [-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
  [-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30],
]
const ERROR_CORRECTION_BLOCKS = [
  [-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8, 8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25],
  [-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49],
  [-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68],
  [-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81],
]

const bit = (value: number, i: number) => ((value >>> i) & 1) !== 0

function raw_data_modules(version: number): number {
  let result = (16 * version + 128) * version + 64
  if (version >= 2) {
    const alignments = Math.floor(version / 7) + 2
    result -= (25 * alignments - 10) * alignments - 55
    if (version >= 7) result -= 36
  }
  return result
}

function data_codewords(version: number, level: number): number {
  return (
    Math.floor(raw_data_modules(version) / 8) -
    ECC_CODEWORDS_PER_BLOCK[level][version] * ERROR_CORRECTION_BLOCKS[level][version]
  )
}

// --- Reed-Solomon over GF(2^8) with the polynomial 0x11D -------------------------------------

function gf_multiply(x: number, y: number): number {
  let z = 0
  for (let i = 7; i >= 0; i--) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d)
    z ^= ((y >>> i) & 1) * x
  }
  return z
}

function rs_divisor(degree: number): number[] {
  const result = new Array<number>(degree).fill(0)
  result[degree - 1] = 1
  let root = 1
  for (let i = 0; i < degree; i++) {
    for (let j = 0; j < result.length; j++) {
      result[j] = gf_multiply(result[j], root)
      if (j + 1 < result.length) result[j] ^= result[j + 1]
    }
    root = gf_multiply(root, 0x02)
  }
  return result
}

function rs_remainder(data: number[], divisor: number[]): number[] {
  const result = divisor.map(() => 0)
  for (const byte of data) {
    const factor = byte ^ (result.shift() as number)
    result.push(0)
    divisor.forEach((coefficient, i) => (result[i] ^= gf_multiply(coefficient, factor)))
  }
  return result
}

// --- the data codewords --------------------------------------------------------------------

function data_bits(bytes: Uint8Array, version: number, capacity_bits: number): number[] {
  const bits: number[] = []
  const append = (value: number, length: number) => {
    for (let i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1)
  }
  append(0b0100, 4)
  append(bytes.length, version <= 9 ? 8 : 16)
  for (const byte of bytes) append(byte, 8)
  append(0, Math.min(4, capacity_bits - bits.length))
  append(0, (8 - (bits.length % 8)) % 8)
  for (let pad = 0xec; bits.length < capacity_bits; pad ^= 0xec ^ 0x11) append(pad, 8)
  return bits
}

// Splits the data into blocks, adds each block's error correction and interleaves them.
function codewords(data: number[], version: number, level: number): number[] {
  const blocks_count = ERROR_CORRECTION_BLOCKS[level][version]
  const ecc_length = ECC_CODEWORDS_PER_BLOCK[level][version]
  const raw = Math.floor(raw_data_modules(version) / 8)
  const short_blocks = blocks_count - (raw % blocks_count)
  const short_length = Math.floor(raw / blocks_count)
  const divisor = rs_divisor(ecc_length)
  const blocks: number[][] = []
  for (let i = 0, k = 0; i < blocks_count; i++) {
    const block = data.slice(k, k + short_length - ecc_length + (i < short_blocks ? 0 : 1))
    k += block.length
    const ecc = rs_remainder(block, divisor)
    if (i < short_blocks) block.push(0)
    blocks.push(block.concat(ecc))
  }
  const result: number[] = []
  for (let i = 0; i < blocks[0].length; i++) {
    blocks.forEach((block, j) => {
      if (i !== short_length - ecc_length || j >= short_blocks) result.push(block[i])
    })
  }
  return result
}

// --- the symbol ------------------------------------------------------------------------------

class QrSymbol {
  readonly size: number
  readonly modules: boolean[][]
  readonly reserved: boolean[][]

  constructor(readonly version: number) {
    this.size = version * 4 + 17
    this.modules = Array.from({ length: this.size }, () => new Array<boolean>(this.size).fill(false))
    this.reserved = Array.from({ length: this.size }, () => new Array<boolean>(this.size).fill(false))
  }

  set_function(x: number, y: number, dark: boolean) {
    this.modules[y][x] = dark
    this.reserved[y][x] = true
  }

  draw_function_patterns() {
    for (let i = 0; i < this.size; i++) {
      this.set_function(6, i, i % 2 === 0)
      this.set_function(i, 6, i % 2 === 0)
    }
    this.draw_finder(3, 3)
    this.draw_finder(this.size - 4, 3)
    this.draw_finder(3, this.size - 4)
    const positions = this.alignment_positions()
    const last = positions.length - 1
    positions.forEach((x, i) =>
      positions.forEach((y, j) => {
        const corner = (i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)
        if (!corner) this.draw_alignment(x, y)
      }),
    )
    this.draw_format_bits(0, 0)
    this.draw_version()
  }

  draw_finder(x: number, y: number) {
    for (let dy = -4; dy <= 4; dy++) {
      for (let dx = -4; dx <= 4; dx++) {
        const distance = Math.max(Math.abs(dx), Math.abs(dy))
        const [xx, yy] = [x + dx, y + dy]
        if (xx >= 0 && xx < this.size && yy >= 0 && yy < this.size) {
          this.set_function(xx, yy, distance !== 2 && distance !== 4)
        }
      }
    }
  }

  draw_alignment(x: number, y: number) {
    for (let dy = -2; dy <= 2; dy++) {
      for (let dx = -2; dx <= 2; dx++) {
        this.set_function(x + dx, y + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1)
      }
    }
  }

  alignment_positions(): number[] {
    if (this.version === 1) return []
    const count = Math.floor(this.version / 7) + 2
    const step = Math.floor((this.version * 8 + count * 3 + 5) / (count * 4 - 4)) * 2
    const result = [6]
    for (let position = this.size - 7; result.length < count; position -= step) {
      result.splice(1, 0, position)
    }
    return result
  }

  draw_format_bits(level_bits: number, mask: number) {
    const data = (level_bits << 3) | mask
    let remainder = data
    for (let i = 0; i < 10; i++) remainder = (remainder << 1) ^ ((remainder >>> 9) * 0x537)
    const bits = ((data << 10) | remainder) ^ 0x5412
    for (let i = 0; i <= 5; i++) this.set_function(8, i, bit(bits, i))
    this.set_function(8, 7, bit(bits, 6))
    this.set_function(8, 8, bit(bits, 7))
    this.set_function(7, 8, bit(bits, 8))
    for (let i = 9; i < 15; i++) this.set_function(14 - i, 8, bit(bits, i))
    for (let i = 0; i < 8; i++) this.set_function(this.size - 1 - i, 8, bit(bits, i))
    for (let i = 8; i < 15; i++) this.set_function(8, this.size - 15 + i, bit(bits, i))
    this.set_function(8, this.size - 8, true)
  }

  draw_version() {
    if (this.version < 7) return
    let remainder = this.version
    for (let i = 0; i < 12; i++) remainder = (remainder << 1) ^ ((remainder >>> 11) * 0x1f25)
    const bits = (this.version << 12) | remainder
    for (let i = 0; i < 18; i++) {
      const a = this.size - 11 + (i % 3)
      const b = Math.floor(i / 3)
      this.set_function(a, b, bit(bits, i))
      this.set_function(b, a, bit(bits, i))
    }
  }

  // The codewords go up and down in two-module columns from the right, skipping the timing column.
  draw_codewords(data: number[]) {
    let i = 0
    for (let right = this.size - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5
      for (let vertical = 0; vertical < this.size; vertical++) {
        for (let j = 0; j < 2; j++) {
          const x = right - j
          const upward = ((right + 1) & 2) === 0
          const y = upward ? this.size - 1 - vertical : vertical
          if (!this.reserved[y][x] && i < data.length * 8) {
            this.modules[y][x] = bit(data[i >>> 3], 7 - (i & 7))
            i++
          }
        }
      }
    }
  }

  apply_mask(mask: number) {
    for (let y = 0; y < this.size; y++) {
      for (let x = 0; x < this.size; x++) {
        if (!this.reserved[y][x] && mask_inverts(mask, x, y)) this.modules[y][x] = !this.modules[y][x]
      }
    }
  }

  penalty(): number {
    const size = this.size
    let result = 0
    const line = (at: (i: number) => boolean) => {
      let run_dark = false
      let run = 0
      const history = [0, 0, 0, 0, 0, 0, 0]
      for (let i = 0; i < size; i++) {
        if (at(i) === run_dark) {
          run++
          if (run === 5) result += 3
          else if (run > 5) result++
        } else {
          add_history(run, history, size)
          if (!run_dark) result += finder_like(history) * 40
          run_dark = at(i)
          run = 1
        }
      }
      if (run_dark) {
        add_history(run, history, size)
        run = 0
      }
      add_history(run + size, history, size)
      result += finder_like(history) * 40
    }
    for (let y = 0; y < size; y++) line((x) => this.modules[y][x])
    for (let x = 0; x < size; x++) line((y) => this.modules[y][x])
    for (let y = 0; y < size - 1; y++) {
      for (let x = 0; x < size - 1; x++) {
        const dark = this.modules[y][x]
        if (
          dark === this.modules[y][x + 1] &&
          dark === this.modules[y + 1][x] &&
          dark === this.modules[y + 1][x + 1]
        ) {
          result += 3
        }
      }
    }
    const dark = this.modules.reduce((sum, row) => sum + row.filter(Boolean).length, 0)
    const total = size * size
    result += (Math.ceil(Math.abs(dark * 20 - total * 10) / total) - 1) * 10
    return result
  }
}

function mask_inverts(mask: number, x: number, y: number): boolean {
  switch (mask) {
    case 0: return (x + y) % 2 === 0
    case 1: return y % 2 === 0
    case 2: return x % 3 === 0
    case 3: return (x + y) % 3 === 0
    case 4: return (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0
    case 5: return ((x * y) % 2) + ((x * y) % 3) === 0
    case 6: return (((x * y) % 2) + ((x * y) % 3)) % 2 === 0
    default: return (((x + y) % 2) + ((x * y) % 3)) % 2 === 0
  }
}

function add_history(run: number, history: number[], size: number) {
  if (history[0] === 0) run += size
  history.pop()
  history.unshift(run)
}

// Counts the dark-light-dark-dark-dark-light-dark runs (1:1:3:1:1) with light on either side.
function finder_like(history: number[]): number {
  const n = history[1]
  const core =
    n > 0 && history[2] === n && history[3] === n * 3 && history[4] === n && history[5] === n
  return (
    (core && history[0] >= n * 4 && history[6] >= n ? 1 : 0) +
    (core && history[6] >= n * 4 && history[0] >= n ? 1 : 0)
  )
}

export interface QrCode {
  version: number
  // modules[y][x]: true for a dark module.
  modules: boolean[][]
}

// Throws a RangeError when the text does not fit into version 40 at the level.
export function encode_qr(text: string, level: Level): QrCode {
  const bytes = new TextEncoder().encode(text)
  const index = LEVEL_INDEX[level]
  let version = 1
  const needed = (v: number) => 4 + (v <= 9 ? 8 : 16) + bytes.length * 8
  while (needed(version) > data_codewords(version, index) * 8) {
    if (++version > 40) throw new RangeError('text too long for a QR code')
  }
  const capacity = data_codewords(version, index) * 8
  const bits = data_bits(bytes, version, capacity)
  const data: number[] = []
  for (let i = 0; i < bits.length; i += 8) {
    data.push(bits.slice(i, i + 8).reduce((byte, b) => (byte << 1) | b, 0))
  }
  const symbol = new QrSymbol(version)
  symbol.draw_function_patterns()
  symbol.draw_codewords(codewords(data, version, index))
  // The mask with the lowest penalty, the first of equals.
  let best = 0
  let lowest = Infinity
  for (let mask = 0; mask < 8; mask++) {
    symbol.apply_mask(mask)
    symbol.draw_format_bits(LEVEL_BITS[level], mask)
    const penalty = symbol.penalty()
    if (penalty < lowest) {
      best = mask
      lowest = penalty
    }
    symbol.apply_mask(mask)
  }
  symbol.apply_mask(best)
  symbol.draw_format_bits(LEVEL_BITS[level], best)
  return { version, modules: symbol.modules }
}

// The format information of a symbol read back: its level and mask.
export function read_format(modules: boolean[][]): { level: Level; mask: number } {
  let bits = 0
  const at = (x: number, y: number) => (modules[y][x] ? 1 : 0)
  const places: [number, number][] = [
    [8, 0], [8, 1], [8, 2], [8, 3], [8, 4], [8, 5], [8, 7], [8, 8], [7, 8],
    [5, 8], [4, 8], [3, 8], [2, 8], [1, 8], [0, 8],
  ]
  places.forEach(([x, y], i) => (bits |= at(x, y) << i))
  const data = ((bits ^ 0x5412) >>> 10) & 0x1f
  const level = (Object.keys(LEVEL_BITS) as Level[]).find((l) => LEVEL_BITS[l] === data >>> 3)!
  return { level, mask: data & 7 }
}
