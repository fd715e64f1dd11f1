// Helpers both views share around native calls.
import { Modal } from '@arco-design/web-vue'
import { invoke } from './native/bridge'

// Resolves on OK; rejects on "取消" or when the dialog is closed.
export function ask_confirm(content: string): Promise<void> {
  return new Promise((resolve, reject) => {
    Modal.warning({
      title: '',
      content,
      hideCancel: false,
      okText: '确定',
      cancelText: '取消',
      onOk: () => resolve(),
      onCancel: () => reject(),
    })
  })
}

export async function load_text(uri: string): Promise<string> {
  const trimmed = uri.trim()
  if (!trimmed) return ''
  try {
    return await invoke<string>('get_content', { uri: trimmed })
  } catch (e) {
    console.error(e)
    return ''
  }
}

async function timed_check<T>(name: string, args: object): Promise<T[]> {
  console.time('check')
  try {
    return await invoke<T[]>(name, args)
  } catch (e) {
    console.error(e)
    return []
  } finally {
    console.timeEnd('check')
  }
}

export function test_urls(lines: { url: string }[]): Promise<string[]> {
  if (lines.length === 0) return Promise.resolve([])
  return timed_check<string>('urls_accessibility', {
    urls: lines.map((line) => line.url),
    checkM3u8: true,
  })
}

export type ConnectivityCommand = 'vods_connectivity' | 'live_connectivity' | 'parses_connectivity'

export interface ConnectionStatus<T> {
  connectable: boolean
  extra: T
}

export function check_records<T>(
  items: T[],
  command: ConnectivityCommand,
): Promise<ConnectionStatus<T>[]> {
  if (items.length === 0) return Promise.resolve([])
  return timed_check<ConnectionStatus<T>>(command, { items })
}
