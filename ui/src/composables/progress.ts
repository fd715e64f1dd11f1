// The progress display each view owns: "progress / total" and a fraction, cleared 1000 ms after
// a run reports its last entry.
import { reactive } from 'vue'
import { listen, type ProgressPayload } from '../native/bridge'

export interface ProgressDisplay {
  tips: string
  percent: number
}

export const RESET_DELAY_MS = 1000

export function progress_percent({ progress, total }: ProgressPayload): number {
  const quotient = progress / total
  return Number.isFinite(quotient) ? Math.round(quotient * 10000) / 10000 : 0
}

export function apply_progress(display: ProgressDisplay, payload: ProgressPayload) {
  display.tips = `${payload.progress} / ${payload.total}`
  display.percent = progress_percent(payload)
  if (payload.progress === payload.total) {
    setTimeout(() => {
      display.tips = ''
      display.percent = 0
    }, RESET_DELAY_MS)
  }
}

export function use_progress(event: string): ProgressDisplay {
  const display = reactive<ProgressDisplay>({ tips: '', percent: 0 })
  listen(event, (payload) => apply_progress(display, payload))
  return display
}
