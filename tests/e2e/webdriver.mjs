// A small WebDriver client for WebKitWebDriver, enough to drive the program's one window.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import net from 'node:net'

export function free_port() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

export class Driver {
  static async start(env) {
    const port = await free_port()
    const process = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'ignore', 'inherit'],
    })
    const driver = new Driver(port, process)
    for (let i = 0; i < 100; i++) {
      try {
        await driver.request('GET', '/status')
        return driver
      } catch {
        await sleep(100)
      }
    }
    driver.stop()
    throw new Error('WebKitWebDriver did not start')
  }

  constructor(port, process) {
    this.base = `http://127.0.0.1:${port}`
    this.process = process
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const answer = await response.json()
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${answer.value?.error} ${answer.value?.message}`)
      error.code = answer.value?.error
      throw error
    }
    return answer.value
  }

  async session(program, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] } },
      },
    })
    return new Session(this, value.sessionId)
  }

  // The pid of the program this driver started (its child running `program`).
  program_pid(program) {
    const tasks = `/proc/${this.process.pid}/task`
    const children = readdirSync(tasks).flatMap((task) =>
      readFileSync(`${tasks}/${task}/children`, 'utf8').split(' ').filter(Boolean))
    const pid = children.find((child) =>
      readFileSync(`/proc/${child}/cmdline`, 'utf8').startsWith(program + '\0'))
    if (!pid) throw new Error(`${program} is not running`)
    return Number(pid)
  }

  stop() {
    this.process.kill('SIGTERM')
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver
    this.id = id
  }

  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body)
  }

  title() {
    return this.request('GET', '/title')
  }

  rect() {
    return this.request('GET', '/window/rect')
  }

  set_rect(rect) {
    return this.request('POST', '/window/rect', rect)
  }

  // Runs `script` (a function body) in the page; `arguments` holds `args`.
  run(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args })
  }

  // Like run, with the callback as the last of `arguments`.
  run_async(script, args = []) {
    return this.request('POST', '/execute/async', { script, args })
  }

  async find(css) {
    const element = await this.request('POST', '/element', { using: 'css selector', value: css })
    return Object.values(element)[0]
  }

  click(element) {
    return this.request('POST', `/element/${element}/click`, {})
  }

  // Types `text` into the element as key strokes (WebDriver key codes allowed).
  send_keys(element, text) {
    return this.request('POST', `/element/${element}/value`, { text })
  }

  screenshot() {
    return this.request('GET', '/screenshot')
  }

  close_window() {
    return this.request('DELETE', '/window')
  }

  end() {
    return this.driver.request('DELETE', `/session/${this.id}`)
  }
}
