import { ask_confirm } from '../../helpers'

// True on OK; false when the user cancels or closes the question.
export async function confirmed(text: string): Promise<boolean> {
  try {
    await ask_confirm(text)
    return true
  } catch {
    return false
  }
}
