// End-to-end tests of the window itself: start-up, the bridge, settings, closing, publishing.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { writeFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import {
  out,
  program,
  invoke_tool,
  PUBLISHING_PORT,
  data_home,
  driver,
  with_window,
  wait_for_page,
  page_call,
  native_call,
  x_window_title,
  get,
  hold_publishing_port,
  wait_publishing_port_free,
  LINK_PAGE,
  wait_until,
  click_css,
  type_into,
  open_tab,
  sleep,
  settings_file,
} from './harness.mjs'

export const tests = [
  ['the window: title, 960 x 720, never smaller, larger allowed', () =>
    with_window(async (session) => {
      assert.equal(x_window_title(), 'Lumtra Feeder')
      assert.equal(await session.title(), 'Lumtra Feeder')
      const rect = await session.rect()
      assert.deepEqual([rect.width, rect.height], [960, 720])
      // Let the window paint what the page laid out before taking its picture.
      await session.run_async(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))',
      )
      await sleep(500)
      const shot = path.join(out, 'window.png')
      try {
        execFileSync('import', ['-window', 'root', '-crop', `960x720+${rect.x}+${rect.y}`, shot])
      } catch {
        writeFileSync(shot, Buffer.from(await session.screenshot(), 'base64'))
      }
      await session.set_rect({ width: 640, height: 480 }).catch(() => {})
      const shrunk = await session.rect()
      assert.deepEqual([shrunk.width, shrunk.height], [960, 720])
      await session.set_rect({ width: 1100, height: 800 })
      const grown = await session.rect()
      assert.deepEqual([grown.width, grown.height], [1100, 800])
    })],

  ['navigation switches views and keeps each one', () =>
    with_window(async (session) => {
      const shown = () =>
        session.run(`return [...document.querySelectorAll('.view-playlist, .view-lumtra')]
                       .map((view) => view.style.display !== 'none')`)
      const entries = () => session.run(`return [...document.querySelectorAll('.nav-entry')]
                                           .map((e) => e.textContent.trim())`)
      assert.deepEqual(await entries(), ['直播源', 'Lumtra'])
      assert.deepEqual(await shown(), [true, false])
      await session.run("document.querySelector('.view-playlist').dataset.mark = 'kept'")
      await session.click(await session.find('.nav-entry:nth-child(2)'))
      assert.deepEqual(await shown(), [false, true])
      await session.click(await session.find('.nav-entry:nth-child(2)'))
      assert.deepEqual(await shown(), [false, true])
      await session.click(await session.find('.nav-entry:nth-child(1)'))
      assert.deepEqual(await shown(), [true, false])
      assert.equal(await session.run("return document.querySelector('.view-playlist').dataset.mark"), 'kept')
    })],

  ['commands from the page answer like the native side', () =>
    with_window(async (session) => {
      const cases = [
        ['hash', { content: '#genre#,CCTV' }],
        ['hash', { content: '' }],
        ['Hash', { content: 'x' }],
        ['save', {}],
      ]
      for (const [name, args] of cases) {
        const answer = await page_call(session, 'command', name, args)
        if (existsSync(invoke_tool)) assert.deepEqual(answer, native_call(name, args), name)
      }
      assert.deepEqual(await page_call(session, 'command', 'Hash', {}), { err: 'command Hash not found' })
      const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
      assert.match(hash.ok, /^[0-9A-F]{16}$/)
    })],

  ['hash is answered in the page itself, byte for byte as the native side answers', () =>
    with_window(async (session) => {
      assert.equal(await session.run('return typeof window.__lumtra_pure'), 'function')
      const cases = [
        { content: '#genre#,CCTV' },
        { content: '' },
        { content: '央视,http://127.0.0.1/1\r' },
        { content: 7 },
        {},
      ]
      for (const args of cases) {
        const text = await session.run('return window.__lumtra_pure("hash", arguments[0])', [args])
        assert.deepEqual(JSON.parse(text), await page_call(session, 'command', 'hash', args))
        if (existsSync(invoke_tool)) assert.deepEqual(JSON.parse(text), native_call('hash', args))
      }
      // What the window's process holds (the published content) is not answered here.
      const cache = await session.run('return window.__lumtra_pure("cache", {key: "playlist", value: ""})')
      assert.ok('err' in JSON.parse(cache))
    })],

  ['every page string reads whole: hashes agree in the page, the window and the driver', () =>
    with_window(async (session) => {
      // Built in the page: lone surrogates do not survive the driver's own JSON.
      const answers = await session.run_async(
        `const done = arguments[arguments.length - 1]
         const strings = ['a,http://x/1\\u0000evil', 'a,http://x/1', 'x\\ud800y', 'x\\udc00',
                          '\\udfff\\ud800', '\\ud83d\\ude00', 'x\\ufffdy', 'x'.repeat(1 << 20) + '\\ud800']
         const post = (message) => window.webkit.messageHandlers.lumtra.postMessage(message).then(String)
         Promise.all(strings.map(async (content) => [
           window.__lumtra_pure('hash', { content }),
           await post({ kind: 'command', name: 'hash', args: JSON.stringify({ content }) }),
           await post({ kind: 'command', name: 'hash', args: { content } }),
         ])).then(done, (e) => done(String(e)))`)
      assert.ok(Array.isArray(answers), String(answers))
      for (const [page, as_text, as_object] of answers) {
        assert.equal(as_text, page)
        assert.equal(as_object, page)
      }
      const hashes = answers.map(([page]) => JSON.parse(page).ok)
      assert.equal(hashes[0], '0471AB7156887869')
      assert.notEqual(hashes[0], hashes[1])
      assert.equal(hashes[2], hashes[6])
      assert.equal(new Set(hashes).size, hashes.length - 1)
      if (existsSync(invoke_tool)) {
        for (const [i, content] of ['a,http://x/1\u0000evil', 'x\ud800y', 'x\udc00'].entries()) {
          assert.equal(native_call('hash', { content }).ok, hashes[[0, 2, 3][i]])
        }
      }
    })],

  ['wrong kinds and deep nesting are refused, and the window goes on', () =>
    with_window(async (session) => {
      const deep = '{"items":' + '['.repeat(300000) + ']'.repeat(300000) + '}'
      const cases = [
        ['service', 'dialog_open', { multiple: 'yes' },
          'invalid args `multiple` for service `dialog_open`: invalid type: string "yes", expected a boolean'],
        ['service', 'dialog_open', { filters: [{ name: 5 }] },
          'invalid args `filters[0].name` for service `dialog_open`: invalid type: integer `5`, expected a string'],
        ['service', 'dialog_save', { filters: 'txt' },
          'invalid args `filters` for service `dialog_save`: invalid type: string "txt", expected a sequence'],
        ['command', 'vods_connectivity', deep,
          'invalid args `items` for command `vods_connectivity`: recursion limit exceeded at line 1 column 137'],
      ]
      for (const [kind, name, args, err] of cases) {
        assert.deepEqual(await page_call(session, kind, name, args), { err }, name)
      }
      const store = { path: '.e2e-strings.dat', key: 'k' }
      const value = 'a\u0000b\ufffd'
      assert.deepEqual(await page_call(session, 'service', 'store_set', { ...store, value }), { ok: null })
      assert.deepEqual(await page_call(session, 'service', 'store_get', store), { ok: value })
      const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
      assert.match(hash.ok, /^[0-9A-F]{16}$/)
    })],

  ['progress events of a check reach the page in order, before its answer', async () => {
    const server = http.createServer((request, response) => {
      response.writeHead(request.url.startsWith('/live') ? 200 : 404).end('ok')
    })
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    const base = `http://127.0.0.1:${server.address().port}`
    const urls = [`${base}/live/1`, `${base}/gone`, `${base}/live/2`]
    try {
      await with_window(async (session) => {
        await session.run(`window.__events = []
          const deliver = window.__lumtra_emit
          window.__lumtra_emit = (event, payload) => { window.__events.push([event, payload]); deliver(event, payload) }`)
        const answer = await page_call(session, 'command', 'urls_accessibility', { urls })
        assert.deepEqual(answer, { ok: [urls[0], urls[2]] })
        const events = await session.run('return window.__events')
        assert.deepEqual(events, [0, 1, 2, 3].map((progress) =>
          ['urls_accessibility://progress', { progress, total: 3 }]))
      })
    } finally {
      server.close()
    }
  }],

  ['the publishing server answers while the window runs', () =>
    with_window(async (session) => {
      const index = await get(`http://127.0.0.1:${PUBLISHING_PORT}/`)
      assert.equal(index.status, 200)
      assert.equal(index.body, LINK_PAGE)
      await page_call(session, 'command', 'cache', { key: 'playlist', value: '央视,http://127.0.0.1/1' })
      const playlist = await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)
      assert.equal(playlist.body, '央视,http://127.0.0.1/1')
    })],

  ['the settings store and local storage survive a restart', async () => {
    await with_window(async (session) => {
      const store = { path: '.settings.dat' }
      assert.deepEqual(await page_call(session, 'service', 'store_get', { ...store, key: 'LUMTRA_SOURCE' }), { ok: null })
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: '{"sites":[]}' })
      assert.deepEqual(await page_call(session, 'service', 'store_save', store), { ok: null })
      // Set but never saved: only the orderly exit writes it.
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_MERGIN_SOURCE', value: '合并' })
      await session.run("localStorage.setItem('native_player', '/opt/player/mpv')")
    })
    await sleep(300)
    await with_window(async (session) => {
      const get_key = (key) => page_call(session, 'service', 'store_get', { path: '.settings.dat', key })
      assert.deepEqual(await get_key('LUMTRA_SOURCE'), { ok: '{"sites":[]}' })
      assert.deepEqual(await get_key('LUMTRA_MERGIN_SOURCE'), { ok: '合并' })
      assert.equal(await session.run("return localStorage.getItem('native_player')"), '/opt/player/mpv')
    })
  }],

  ['a notice typed just before the window closes is kept', async () => {
    const store = { path: '.settings.dat' }
    const stored = () => with_window(async (session) =>
      JSON.parse((await page_call(session, 'service', 'store_get', { ...store, key: 'LUMTRA_SOURCE' })).ok))
    await with_window(async (session) => {
      const config = { sites: [{ key: 'a', name: '甲', type: 3, api: 'http://127.0.0.1:9/api' }], lives: [], warningText: '旧' }
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: JSON.stringify(config) })
      await page_call(session, 'service', 'store_save', store)
    })
    await sleep(300)
    await with_window(async (session) => {
      await click_css(session, '.nav-entry:nth-child(2)')
      await open_tab(session, '.view-lumtra', '提示')
      await wait_until(session, "return document.querySelector('.view-lumtra .warning-input input')?.getClientRects().length > 0",
        'the notice box')
      await type_into(session, '.view-lumtra .warning-input input', '新的提示')
      // The window closes at once, long before the typing would count as settled.
    })
    await sleep(300)
    assert.equal((await stored()).warningText, '新的提示')
  }],

  ['a notice typed 200 ms before the program is killed is in the settings file', async () => {
    const store = { path: '.settings.dat' }
    const sites = Array.from({ length: 5000 }, (_, n) =>
      ({ key: `site${n}`, name: `站点${n}`, type: 3, api: `http://127.0.0.1:9/api/vod/${n}`, searchable: 1, quickSearch: 1 }))
    await with_window(async (session) => {
      const config = { sites, lives: [], warningText: '旧' }
      await page_call(session, 'service', 'store_set', { ...store, key: 'LUMTRA_SOURCE', value: JSON.stringify(config) })
      await page_call(session, 'service', 'store_save', store)
    })
    await sleep(300)
    await wait_publishing_port_free()
    const session = await driver.session(program)
    try {
      await wait_for_page(session)
      const pid = driver.program_pid(program)
      await click_css(session, '.nav-entry:nth-child(2)')
      await open_tab(session, '.view-lumtra', '提示')
      await wait_until(session, "return document.querySelector('.view-lumtra .warning-input input')?.getClientRects().length > 0",
        'the notice box')
      await type_into(session, '.view-lumtra .warning-input input', '被杀之前')
      await sleep(200)
      process.kill(pid, 'SIGKILL')
    } finally {
      await session.end().catch(() => {})
    }
    const config = JSON.parse(JSON.parse(settings_file()).LUMTRA_SOURCE)
    assert.equal(config.warningText, '被杀之前')
    assert.equal(config.sites.length, 5000)
  }],

  ['closing the window ends the program without waiting for a running check', async () => {
    // A stream server that takes the request and never answers: the check would wait for its
    // 10 s time-out.
    const hanging = new Set()
    const server = http.createServer((request) => hanging.add(request))
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    try {
      await wait_publishing_port_free()
      const session = await driver.session(program)
      await wait_for_page(session)
      const pid = driver.program_pid(program)
      await session.run(`window.webkit.messageHandlers.lumtra.postMessage(
        { kind: 'command', name: 'urls_accessibility', args: { urls: [arguments[0]] } })`,
        [`http://127.0.0.1:${server.address().port}/live`])
      while (hanging.size === 0) await sleep(20)
      await session.close_window().catch(() => {})
      await session.end().catch(() => {})
      let waited = 0
      for (; existsSync(`/proc/${pid}`) && waited < 5000; waited += 20) await sleep(20)
      assert.ok(!existsSync(`/proc/${pid}`), 'the program still runs 5 s after its window closed')
    } finally {
      server.closeAllConnections()
      server.close()
    }
  }],

  ['without a display the program says that running it failed', () => {
    const env = { ...process.env, XDG_DATA_HOME: data_home }
    delete env.DISPLAY
    delete env.WAYLAND_DISPLAY
    const run = spawnSync(program, [], { env, timeout: 20000 })
    assert.equal(run.status, 1)
    assert.match(run.stderr.toString(), /^error while running lumtra-feeder application: /m)
  }],

  ['the page cannot leave the embedded page', () =>
    with_window(async (session) => {
      await session.run("location.href = 'http://127.0.0.1:1/'")
      await sleep(300)
      assert.equal(await session.run('return location.href'), 'lumtra://app/index.html')
    })],

  ['the window opens when the publishing port is taken', async () => {
    const holder = await hold_publishing_port((socket) =>
      socket.end('HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nother'))
    try {
      await with_window(async (session) => {
        const hash = await page_call(session, 'command', 'hash', { content: 'abc' })
        assert.match(hash.ok, /^[0-9A-F]{16}$/)
        const index = await get(`http://127.0.0.1:${PUBLISHING_PORT}/`)
        assert.equal(index.body, 'other')
      }, { port_taken: true })
    } finally {
      holder.close()
    }
  }],

]
