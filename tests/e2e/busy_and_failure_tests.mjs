// End-to-end tests of both views' busy overlay under the keyboard, and of loads and merges that
// read nothing.
import assert from 'node:assert/strict'
import http from 'node:http'
import path from 'node:path'
import {
  data_home,
  with_window,
  wait_until,
  click_css,
  type_into,
  wait_idle,
  toast_shown,
  load_configuration,
  close_modal,
  fixture_server,
  free_port,
  sleep,
  group_entries,
  load_playlist,
  settings_file,
} from './harness.mjs'

// Paths under /slow/ answer after this long: long enough for keys pressed during a run.
const SLOW_MS = 2500

// A loopback server like fixture_server whose /slow/ paths answer late; `answered` logs the
// paths once their answer is sent.
async function slow_server(routes) {
  const asked = []
  const answered = []
  const server = http.createServer((request, response) => {
    const { pathname } = new URL(request.url, 'http://127.0.0.1')
    asked.push(pathname)
    const body = routes(server.address().port)[pathname]
    const answer = () => {
      if (body === undefined) response.writeHead(404).end('not here')
      else response.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' }).end(body)
      answered.push(pathname)
    }
    if (pathname.startsWith('/slow/')) setTimeout(answer, SLOW_MS)
    else answer()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const count = (pathname) => asked.filter((asked_path) => asked_path === pathname).length
  return { server, asked, answered, count, base: `http://127.0.0.1:${server.address().port}` }
}

const KEY = { tab: '\uE004', enter: '\uE007', shift: '\uE008' }

// Presses keys on whatever has the focus, as a user does: each entry a key or [modifier, key].
function press(session, keys) {
  const actions = keys.flatMap((entry) => {
    const [modifier, key] = Array.isArray(entry) ? entry : [null, entry]
    const stroke = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }]
    if (!modifier) return stroke
    return [{ type: 'keyDown', value: modifier }, ...stroke, { type: 'keyUp', value: modifier }]
  })
  return session.request('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
}

// What a user tries under the overlay: the pressed button again, and the controls before and
// after it (" 加载 " comes before both " 检测 " and " 测试 ").
const KEYS_DURING_RUN = [
  KEY.enter, KEY.enter,
  [KEY.shift, KEY.tab], KEY.enter, [KEY.shift, KEY.tab], KEY.enter, [KEY.shift, KEY.tab], KEY.enter,
  KEY.tab, KEY.enter, KEY.tab, KEY.tab, KEY.enter,
]

// From now on the page notes every toast shown and every element of `view` that takes the focus
// while the overlay shows.
function watch_page(session, view) {
  return session.run(`
    const view = document.querySelector(arguments[0])
    // A toast's text may come after its element: the elements are kept and read when asked for.
    const toasts = new Set()
    const before = new Set(document.querySelectorAll('.arco-message'))
    window.__watch = {
      focused: [],
      get toasts() {
        return [...toasts].map((toast) => toast.textContent.trim()).filter(Boolean)
      },
    }
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll('.arco-message')) {
        if (!before.has(toast)) toasts.add(toast)
      }
    }).observe(document.body, { childList: true, subtree: true })
    document.addEventListener('focusin', (event) => {
      if (view.contains(event.target) && view.querySelector('.busy-overlay')) {
        window.__watch.focused.push(event.target.outerHTML.slice(0, 80))
      }
    })`, [view])
}

const watched = (session) =>
  session.run('return { toasts: window.__watch.toasts, focused: window.__watch.focused }')

const wait_overlay = (session, view) =>
  wait_until(session, `return !!document.querySelector('${view} .busy-overlay')`, 'the busy overlay')

const site_names = (session) => session.run(`return [...document.querySelectorAll('.view-lumtra .vod-entry')]
  .map((entry) => entry.textContent.match(/接口名称：(.*?)接口类型/)?.[1])`)


const result_dialogs = (session, title) => session.run(`return [...document.querySelectorAll('.arco-modal')]
  .filter((m) => m.getClientRects().length > 0 && m.querySelector('.arco-modal-title')?.textContent.trim() === arguments[0])
  .length`, [title])

const configuration = (names, base) => JSON.stringify({
  sites: names.map((name, n) => ({ key: `k${n}`, name, type: 1, api: `${base}/slow/api/${n}`, searchable: 1 })),
  lives: [],
})

export const tests = [
  ['busy overlay: keys during " 检测 " start no second check and reach no control under it', async () => {
    const fixture = await slow_server((port) => ({
      '/cfg/a.json': configuration(['甲站', '乙站', '丙站'], `http://127.0.0.1:${port}`),
      '/cfg/b.json': configuration(['丁站'], `http://127.0.0.1:${port}`),
      '/slow/api/0': '{"class":[]}',
      '/slow/api/1': '{"class":[]}',
    }))
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${fixture.base}/cfg/a.json`)
        await toast_shown(session, '加载完成!')
        await wait_idle(session, '.view-lumtra')
        assert.deepEqual(await site_names(session), ['甲站', '乙站', '丙站'])
        // A " 加载 " reached from the keyboard would ask for this one.
        await type_into(session, '.view-lumtra .lumtra-uri input', `${fixture.base}/cfg/b.json`)
        await watch_page(session, '.view-lumtra')

        await session.run("document.querySelector('.view-lumtra .vod-check').focus()")
        await press(session, [KEY.enter])
        await wait_overlay(session, '.view-lumtra')
        await press(session, KEYS_DURING_RUN)
        await wait_until(session, `return [...document.querySelectorAll('.arco-modal')]
          .some((m) => m.querySelector('.arco-modal-title')?.textContent.trim() === '检测完成')`,
        'the check result dialog', { tries: 400 })
        // A second check would have asked again and opened a second dialog by now.
        await sleep(SLOW_MS + 1000)
        assert.equal(await result_dialogs(session, '检测完成'), 1, 'one result dialog')
        for (const n of [0, 1, 2]) assert.equal(fixture.count(`/slow/api/${n}`), 1, `site ${n} asked once`)
        assert.equal(fixture.count('/cfg/b.json'), 0, 'no load from the keyboard')
        assert.deepEqual((await watched(session)).focused, [], 'nothing under the overlay took the focus')
        await close_modal(session, '检测完成')
        await wait_idle(session, '.view-lumtra')
        assert.deepEqual(await site_names(session), ['甲站', '乙站', '丙站'])
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['busy overlay: keys during " 测试 " start no second test and reach no control under it', async () => {
    const fixture = await slow_server((port) => {
      const base = `http://127.0.0.1:${port}`
      return {
        '/lists/slow.txt': `慢台,#genre#\n一台,${base}/slow/1.mp4\n二台,${base}/slow/2.mp4\n三台,${base}/slow/3.mp4`,
        '/lists/other.txt': `别台,#genre#\n四台,${base}/slow/4.mp4`,
        '/slow/1.mp4': 'not really a film',
      }
    })
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/slow.txt`, '慢台(3)')
        await type_into(session, '.view-playlist .txt-header input', `${fixture.base}/lists/other.txt`)
        await watch_page(session, '.view-playlist')

        await session.run("document.querySelector('.view-playlist .test-button').focus()")
        await press(session, [KEY.enter])
        await wait_overlay(session, '.view-playlist')
        await press(session, KEYS_DURING_RUN)
        await wait_idle(session, '.view-playlist')
        for (const n of [1, 2, 3]) assert.equal(fixture.count(`/slow/${n}.mp4`), 1, `line ${n} asked once`)
        assert.equal(fixture.count('/lists/other.txt'), 0, 'no load from the keyboard')
        assert.deepEqual((await watched(session)).focused, [], 'nothing under the overlay took the focus')
        assert.equal(await group_entries(session), '慢台(3)')
        assert.equal(await session.run(`return document.querySelector('.view-playlist .arco-tabs-tab')
          .textContent.trim()`), '列表 1 / 3')
        // The focus is back on " 测试 " once the overlay has gone.
        assert.ok(await session.run(`return document.activeElement ===
          document.querySelector('.view-playlist .test-button')`), 'the focus came back')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['busy overlay: Enter again on the merge dialog\'s "确定" merges once', async () => {
    const fixture = await slow_server((port) => ({
      '/lists/tv.txt': `新闻频道,#genre#\n新闻综合,http://127.0.0.1:${port}/s/news.mp4`,
      '/slow/more.txt': `体育频道,#genre#\n体育台,http://127.0.0.1:${port}/s/sport.mp4`,
    }))
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/tv.txt`, '新闻频道(1)')
        await click_css(session, '.view-playlist .merge-button')
        await wait_until(session, "return !!document.querySelector('.merge-path input')", 'the merge dialog')
        await type_into(session, '.merge-path input', `${fixture.base}/slow/more.txt`)
        await session.run(`[...document.querySelectorAll('.arco-modal-footer button')]
          .find((b) => b.textContent.trim() === '确定' && b.getClientRects().length > 0).focus()`)
        await press(session, [KEY.enter])
        await wait_overlay(session, '.view-playlist')
        await press(session, [KEY.enter, KEY.enter])
        await wait_idle(session, '.view-playlist')
        assert.equal(await group_entries(session), '新闻频道(1)|体育频道(1)')
        assert.equal(fixture.count('/slow/more.txt'), 1, 'the merged list was read once')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['the playlist overlay stays up until the last of two overlapping actions ends', async () => {
    const fixture = await slow_server((port) => {
      const base = `http://127.0.0.1:${port}`
      return {
        '/lists/slow.txt': `慢台,#genre#\n一台,${base}/slow/1.mp4\n二台,${base}/slow/2.mp4`,
        '/lists/quick.txt': '快台,#genre#\n五台,http://127.0.0.1:9/5.mp4',
      }
    })
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/slow.txt`, '慢台(2)')
        await type_into(session, '.view-playlist .txt-header input', `${fixture.base}/lists/quick.txt`)
        // Both in one task, before the overlay covers the buttons.
        await session.run(`document.querySelector('.view-playlist .test-button').click()
          document.querySelector('.view-playlist .load-button').click()`)
        await wait_until(session, `return [...document.querySelectorAll('.view-playlist .group-entry')]
          .some((entry) => entry.textContent.includes('快台'))`, 'the second list')
        assert.equal(fixture.answered.filter((p) => p.startsWith('/slow/')).length, 0, 'the test still runs')
        assert.ok(await session.run("return !!document.querySelector('.view-playlist .busy-overlay')"),
          'the overlay stays while the test runs')
        await wait_idle(session, '.view-playlist')
        assert.equal(fixture.answered.filter((p) => p.startsWith('/slow/')).length, 2, 'the test had ended')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['a load that reads nothing says why and keeps the configuration shown and stored', async () => {
    const fixture = await fixture_server((port) => ({
      '/cfg/a.json': configuration(['甲站', '乙站'], `http://127.0.0.1:${port}`),
      // The same key twice in one site.
      '/cfg/dup.json': '{"sites": [{"key": "x", "key": "y", "name": "重", "type": 1, "api": "a"}], "lives": []}',
    }))
    const parse_failure = '解析失败, 不是有效的 json/json5 文件.'
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${fixture.base}/cfg/a.json`)
        await toast_shown(session, '加载完成!')
        await wait_idle(session, '.view-lumtra')
        const stored = settings_file()
        assert.deepEqual(JSON.parse(JSON.parse(stored).LUMTRA_SOURCE).sites.map((s) => s.name), ['甲站', '乙站'])

        for (const address of ['/cfg/missing.json', '/cfg/dup.json']) {
          await watch_page(session, '.view-lumtra')
          await type_into(session, '.view-lumtra .lumtra-uri input', fixture.base + address)
          await click_css(session, '.view-lumtra .lumtra-load')
          const toasts = await wait_until(session,
            "return window.__watch.toasts.length > 0 && window.__watch.toasts", `the toast of ${address}`)
          assert.equal(toasts.length, 1, `one toast for ${address}: ${toasts.join(' | ')}`)
          assert.ok(toasts[0].startsWith('加载失败：'), `${address}: ${toasts[0]}`)
          assert.ok(toasts[0].includes(parse_failure), `the reason for ${address}: ${toasts[0]}`)
          await wait_idle(session, '.view-lumtra')
          assert.deepEqual(await site_names(session), ['甲站', '乙站'], `the view after ${address}`)
          assert.equal(settings_file(), stored, `the settings file after ${address}`)
          assert.ok(fixture.asked.includes(address))
        }
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['a merge says which addresses it merged nothing from', async () => {
    const refused = await free_port()
    const fixture = await fixture_server((port) => ({
      '/cfg/a.json': configuration(['甲站'], `http://127.0.0.1:${port}`),
      '/cfg/b.json': configuration(['乙站'], `http://127.0.0.1:${port}`),
    }))
    const plain = `${fixture.base}/cfg/b.json`
    const unreadable = `https://127.0.0.1:${refused}/c.json`
    try {
      await with_window(async (session) => {
        await load_configuration(session, `${fixture.base}/cfg/a.json`)
        await toast_shown(session, '加载完成!')
        await wait_idle(session, '.view-lumtra')
        await watch_page(session, '.view-lumtra')
        await click_css(session, '.view-lumtra .lumtra-mergin')
        await type_into(session, '.mergin-text textarea', `${plain},${unreadable}`)
        await close_modal(session, '合并')
        const ok = await wait_until(session, `
          const modal = [...document.querySelectorAll('.arco-modal')].find((m) =>
            m.getClientRects().length > 0 && m.textContent.includes('确定要合并这些lumtar源吗'))
          const container = modal?.closest('.arco-modal-container')
          if (!container || container.getAnimations({ subtree: true }).length > 0) return null
          return [...modal.querySelectorAll('.arco-modal-footer button')].find((b) => b.textContent.trim() === '确定')`,
        'the question')
        await session.click(Object.values(ok)[0])
        const toasts = await wait_until(session,
          'return window.__watch.toasts.length >= 2 && window.__watch.toasts', 'the merge toasts')
        await sleep(500)
        const shown = (await watched(session)).toasts
        assert.equal(shown.length, 2, shown.join(' | '))
        assert.equal(shown[0], `未合并 ${plain}：只合并 https:// 地址`)
        assert.ok(shown[1].startsWith(`未合并 ${unreadable}：asset not found: `), shown[1])
        assert.ok(!toasts.includes('合并完成'))
        assert.equal(fixture.asked.filter((p) => p === '/cfg/b.json').length, 0, 'the http:// address is not read')
        await wait_idle(session, '.view-lumtra')
        assert.deepEqual(await site_names(session), ['甲站'])
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['a playlist load that reads nothing says so and keeps the list', async () => {
    const fixture = await fixture_server((port) => ({
      '/lists/tv.txt': `新闻频道,#genre#\n新闻综合,http://127.0.0.1:${port}/s/news.mp4`,
    }))
    try {
      await with_window(async (session) => {
        await load_playlist(session, `${fixture.base}/lists/tv.txt`, '新闻频道(1)')
        await watch_page(session, '.view-playlist')
        for (const address of [`${fixture.base}/lists/missing.txt`, `/nowhere/${Date.now()}.txt`]) {
          await type_into(session, '.view-playlist .txt-header input', address)
          await click_css(session, '.view-playlist .load-button')
          await toast_shown(session, '加载失败：没有读到直播源')
          await wait_idle(session, '.view-playlist')
          assert.equal(await group_entries(session), '新闻频道(1)', `the list after ${address}`)
        }
        assert.ok(fixture.asked.includes('/lists/missing.txt'))
      })
    } finally {
      fixture.server.close()
    }
  }],
]
