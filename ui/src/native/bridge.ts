// The page's only way to the native side. Every message goes to the window's script message
// handler "lumtra", whose promise settles with a JSON text: {"ok": value} or {"err": text}.

export interface ProgressPayload {
  progress: number
  total: number
}

export type Transport = (message: {
  kind: 'command' | 'service'
  name: string
  args: Record<string, unknown>
}) => Promise<string>

interface WebkitWindow {
  webkit?: { messageHandlers?: { lumtra?: { postMessage(m: unknown): Promise<unknown> } } }
  __lumtra_emit?: (event: string, payload: unknown) => void
  __lumtra_before_close?: () => void
  // Set by the page extension in the page's own process: answers a pure command at once, with
  // the same JSON text as the window.
  __lumtra_pure?: (name: string, args: object) => string
}

// Commands whose answer depends on their arguments alone: the page's process answers them when it
// can, which spares a round trip to the window for each of the thousands of `hash` calls.
const pure_commands = new Set(['hash'])

const host = window as unknown as WebkitWindow

// A command's arguments go as their JSON text: WebKit copies one text far faster than it copies
// thousands of small objects (the records of a whole-list check).
function webkit_transport(message: Parameters<Transport>[0]): Promise<string> {
  const handler = host.webkit?.messageHandlers?.lumtra
  if (!handler) return Promise.reject('the native side is not available')
  const posted =
    message.kind === 'command' ? { ...message, args: JSON.stringify(message.args) } : message
  return handler.postMessage(posted).then(String)
}

let transport: Transport = webkit_transport

// Tests put a fake native side here.
export function use_transport(t: Transport) {
  transport = t
}

async function unpack(reply: string | Promise<string>): Promise<any> {
  const answer = JSON.parse(await reply)
  if ('err' in answer) throw answer.err
  return answer.ok
}

function send(kind: 'command' | 'service', name: string, args: object): Promise<any> {
  return unpack(transport({ kind, name, args: { ...args } }))
}

// Async, so that a throw of the page extension's function rejects like any failed call.
async function answer_in_page(pure: (name: string, args: object) => string, name: string,
                              args: object): Promise<any> {
  return unpack(pure(name, { ...args }))
}

// A native command: resolves with its JSON answer, rejects with its error text.
export function invoke<T = any>(name: string, args: object = {}): Promise<T> {
  const pure = host.__lumtra_pure
  if (pure && pure_commands.has(name)) return answer_in_page(pure, name, args)
  return send('command', name, args)
}

// A service of the shell itself (dialogs, clipboard, settings store...).
export function service<T = any>(name: string, args: object = {}): Promise<T> {
  return send('service', name, args)
}

type Handler = (payload: ProgressPayload) => void
const handlers = new Map<string, Handler[]>()

export function listen(event: string, handler: Handler) {
  const list = handlers.get(event) ?? []
  list.push(handler)
  handlers.set(event, list)
}

// The native side calls this (on the page's thread) for every event.
export function emit_event(event: string, payload: ProgressPayload) {
  for (const handler of handlers.get(event) ?? []) handler(payload)
}
host.__lumtra_emit = emit_event as (event: string, payload: unknown) => void

const closing_tasks: (() => void)[] = []

// `task` runs when the window is about to close; the window waits for the messages it sends
// before returning (what the page holds back until an edit's frame has painted).
export function before_close(task: () => void) {
  closing_tasks.push(task)
}

// The window calls this once, as it closes.
function run_closing_tasks() {
  for (const task of closing_tasks) {
    try {
      task()
    } catch (e) {
      console.error(e)
    }
  }
}
host.__lumtra_before_close = run_closing_tasks

export interface FileFilter {
  name: string
  extensions: string[]
}

export function open_dialog(options: {
  multiple?: boolean
  filters?: FileFilter[]
}): Promise<string | string[] | null> {
  return service('dialog_open', options)
}

export function save_dialog(options: { filters?: FileFilter[] }): Promise<string | null> {
  return service('dialog_save', options)
}

export function open_url(url: string): Promise<null> {
  return service('open_url', { url })
}

export function write_clipboard(text: string): Promise<null> {
  return service('clipboard_write', { text })
}

export function dirname(path: string): Promise<string> {
  return service('dirname', { path })
}

// Starts a program as a process of its own (no shell); answers whether it started.
export function spawn_program(program: string, args: string[], cwd?: string): Promise<boolean> {
  return service('spawn', { program, args, cwd: cwd ?? null })
}
