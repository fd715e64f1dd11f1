import { Modal } from '@arco-design/web-vue'

// The success-style result dialog with its one button.
export function show_result(title: string, content: string) {
  Modal.success({ title, content, okText: '确定', hideCancel: true })
}

export const is_web_address = (text: string) =>
  text.startsWith('http://') || text.startsWith('https://')
