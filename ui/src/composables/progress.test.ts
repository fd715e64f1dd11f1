import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { emit_event } from '../native/bridge'
import { apply_progress, progress_percent, use_progress } from './progress'

describe('progress_percent', () => {
  it.each([
    [2, 3, 0.6667],
    [1, 3, 0.3333],
    [0, 5, 0],
    [5, 5, 1],
    [0, 0, 0],
  ])('%i of %i is %d', (progress, total, percent) => {
    expect(progress_percent({ progress, total })).toBe(percent)
  })
})

describe('apply_progress', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('shows the count and resets 1000 ms after the last entry', () => {
    const display = { tips: '', percent: 0 }
    apply_progress(display, { progress: 5, total: 5 })
    expect(display).toEqual({ tips: '5 / 5', percent: 1 })
    vi.advanceTimersByTime(999)
    expect(display.tips).toBe('5 / 5')
    vi.advanceTimersByTime(1)
    expect(display).toEqual({ tips: '', percent: 0 })
  })

  it('resets after {0, 0} too', () => {
    const display = { tips: '', percent: 0 }
    apply_progress(display, { progress: 0, total: 0 })
    expect(display).toEqual({ tips: '0 / 0', percent: 0 })
    vi.advanceTimersByTime(1000)
    expect(display.tips).toBe('')
  })

  it('keeps an unfinished run on show', () => {
    const display = { tips: '', percent: 0 }
    apply_progress(display, { progress: 1, total: 3 })
    vi.advanceTimersByTime(5000)
    expect(display).toEqual({ tips: '1 / 3', percent: 0.3333 })
  })
})

describe('use_progress', () => {
  it('follows only its own event', () => {
    const display = use_progress('urls_accessibility://progress')
    emit_event('check_connections://progress', { progress: 1, total: 2 })
    expect(display.tips).toBe('')
    emit_event('urls_accessibility://progress', { progress: 0, total: 5 })
    expect(display).toEqual({ tips: '0 / 5', percent: 0 })
  })
})
