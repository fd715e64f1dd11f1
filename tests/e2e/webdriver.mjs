// A small WebDriver client for WebKitWebDriver, enough to drive the program's one window.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import http from 'node:http'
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

// WebKitWebDriver answers a new-session request only once the program it started is reachable.
// A program that dies or never listens before that leaves the request unanswered for good, so
// the request is given up after this long (a cold start on a busy machine takes seconds).
const SESSION_TIMEOUT_MS = 60000

// One HTTP request on a connection of its own, so that no request is sent on a kept-alive
// connection the driver is closing. Rejects after `timeout` ms without an answer (0: never).
function http_request(url, method, body, timeout = 0) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, { method, agent: false, headers: { 'content-type': 'application/json' } },
      (response) => {
        let text = ''
        response.setEncoding('utf8')
        response.on('data', (chunk) => (text += chunk))
        response.on('end', () => resolve({ status: response.statusCode, text }))
        response.on('error', reject)
      })
    request.on('error', reject)
    if (timeout) {
      request.setTimeout(timeout, () => request.destroy(new Error(`no answer within ${timeout / 1000} s`)))
    }
    request.end(body === undefined ? undefined : JSON.stringify(body))
  })
}

export class Driver {
  static async start(env) {
    const driver = new Driver(env)
    await driver.launch()
    return driver
  }

  constructor(env) {
    this.env = env
  }

  // Starts WebKitWebDriver on a free port and waits until it answers there. The port may be
  // taken by someone else between choosing and binding it: the driver then exits, and another
  // port is tried.
  async launch() {
    for (let attempt = 1; attempt <= 3; attempt++) {
      const port = await free_port()
      this.base = `http://127.0.0.1:${port}`
      this.process = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
        env: this.env,
        stdio: ['ignore', 'ignore', 'inherit'],
      })
      this.exited = new Promise((resolve) => this.process.once('exit', resolve))
      for (let i = 0; i < 100 && this.running(); i++) {
        try {
          const status = await this.request('GET', '/status')
          if (status && 'ready' in status && this.running()) return
        } catch {}
        await sleep(100)
      }
      await this.stop()
    }
    throw new Error('WebKitWebDriver did not start')
  }

  running() {
    return this.process.exitCode === null && this.process.signalCode === null
  }

  async request(method, path, body, timeout = 0) {
    const response = await http_request(this.base + path, method, body, timeout).catch((error) => {
      const state = this.running() ? '' : ` (WebKitWebDriver exited: ${this.process.exitCode ?? this.process.signalCode})`
      throw new Error(`${method} ${path}: ${error.message}${state}`)
    })
    const answer = JSON.parse(response.text)
    if (response.status < 200 || response.status > 299) {
      const error = new Error(`${method} ${path}: ${answer.value?.error} ${answer.value?.message}`)
      error.code = answer.value?.error
      throw error
    }
    return answer.value
  }

  // Opens a window of `program`. A session that does not come up is given up: the driver and
  // what it started are stopped and one more try is made with a new driver.
  async session(program, args = []) {
    // One session at a time: the last window's program may still be on its way out.
    for (let i = 0; i < 200 && this.programs(program).length > 0; i++) await sleep(50)
    const capabilities = {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] } },
    }
    for (let attempt = 1; ; attempt++) {
      try {
        const value = await this.request('POST', '/session', { capabilities }, SESSION_TIMEOUT_MS)
        return new Session(this, value.sessionId)
      } catch (error) {
        const started = this.programs(program)
        const why = `${error.message}; ${program} ${started.length ? `runs as ${started.join(', ')}` : 'is not running'}`
        if (attempt === 2) throw new Error(`no session: ${why}`)
        console.error(`# no session on the first try (${why}); starting WebKitWebDriver again`)
        for (const pid of started) process.kill(pid, 'SIGKILL')
        await this.stop()
        await this.launch()
      }
    }
  }

  // The pids of the driver's children running `program`.
  programs(program) {
    // Any of these may vanish while being read: a process that is gone runs nothing.
    const read = (file) => {
      try {
        return readFileSync(file, 'utf8')
      } catch {
        return ''
      }
    }
    const tasks = `/proc/${this.process.pid}/task`
    let threads = []
    try {
      threads = readdirSync(tasks)
    } catch {}
    return threads
      .flatMap((task) => read(`${tasks}/${task}/children`).split(' ').filter(Boolean))
      .filter((child) => read(`/proc/${child}/cmdline`).startsWith(program + '\0'))
      .map(Number)
  }

  // The pid of the program this driver started (its child running `program`).
  program_pid(program) {
    const [pid] = this.programs(program)
    if (!pid) throw new Error(`${program} is not running`)
    return pid
  }

  // Resolves once the driver has exited.
  stop() {
    if (this.running()) this.process.kill('SIGTERM')
    return this.exited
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

  // Moves the pointer onto the middle of the element.
  move_to(element) {
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': element }
    const pointer = { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' } }
    return this.request('POST', '/actions', {
      actions: [{ ...pointer, actions: [{ type: 'pointerMove', origin, x: 0, y: 0 }] }],
    })
  }

  // Presses and lets go of the left button `x`, `y` px away from the middle of the element,
  // where a user's click lands (an element click always aims at the middle).
  click_at(element, x, y) {
    const origin = { 'element-6066-11e4-a52e-4f735466cecf': element }
    const pointer = { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' } }
    return this.request('POST', '/actions', {
      actions: [{
        ...pointer,
        actions: [
          { type: 'pointerMove', origin, x, y },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      }],
    })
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
