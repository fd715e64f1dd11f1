// End-to-end tests of the playlist view.
import assert from 'node:assert/strict'
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import {
  build,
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
  try_listen,
  hold_publishing_port,
  wait_publishing_port_free,
  LINK_PAGE,
  wait_until,
  element_of,
  next_frame,
  click_css,
  click_found,
  type_into,
  wait_idle,
  toast_shown,
  load_configuration,
  open_tab,
  close_modal,
  save_window_picture,
  shots,
  fixture_server,
  free_port,
  sleep,
} from './harness.mjs'

export const tests = [
  ['playlist view: load from an address, test the lines, publish', async () => {
    const fixture = await fixture_server((port) => {
      const base = `http://127.0.0.1:${port}`
      return {
        '/lists/tv.txt':
          `新闻频道,#genre#\n新闻综合,${base}/stream/news.mp4\n停播台,${base}/stream/off.m3u8\n`,
        '/stream/news.mp4': [200, 'not really a film', 'video/mp4'],
      }
    })
    const base = fixture.base
    const playlist = `新闻频道,#genre#\n新闻综合,${base}/stream/news.mp4\n停播台,${base}/stream/off.m3u8`
    try {
      await with_window(async (session) => {
        await type_into(session, '.view-playlist .txt-header input', `${base}/lists/tv.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_until(session, `return [...document.querySelectorAll('.view-playlist .group-entry')]
          .map((entry) => entry.textContent.trim()).join('|') === '新闻频道(2)'`, 'the loaded group')
        await wait_idle(session, '.view-playlist')
        const tab_titles = `return [...document.querySelectorAll('.view-playlist .arco-tabs-tab')]
          .map((tab) => tab.textContent.trim())`
        assert.deepEqual(await session.run(tab_titles), ['列表 0 / 2', '原格式', '分组管理'])

        await click_css(session, '.view-playlist .test-button')
        await wait_until(session, `return document.querySelector('.view-playlist .arco-tabs-tab')
          .textContent.trim() === '列表 1 / 2'`, 'the tested count', { tries: 400 })
        await wait_idle(session, '.view-playlist')
        assert.ok(fixture.asked.includes('/stream/news.mp4'), 'the live line was asked')
        assert.ok(fixture.asked.includes('/stream/off.m3u8'), 'the dead line was asked')

        await session.click(await element_of(session,
          "return document.querySelector('.view-playlist .arco-tabs-tab')"))
        const rows = await wait_until(session, `
          const rows = [...document.querySelectorAll('.view-playlist .list-table tbody tr')]
          if (rows.length !== 3) return null
          return rows.map((row) => ({
            text: row.textContent,
            status: row.querySelector('.line-status')?.textContent.trim(),
            check: row.querySelector('.act-check')?.className ?? '',
          }))`, 'the list table')
        assert.deepEqual(rows.map((row) => row.status), ['-', 'ok', 'error'])
        assert.match(rows[1].text, /新闻综合/)
        assert.match(rows[1].check, /text-green-600/)
        assert.match(rows[2].text, /停播台/)
        assert.match(rows[2].check, /text-red-600/)
        assert.doesNotMatch(rows[0].check, /text-(red|green)-600/)
        await save_window_picture(session, 'playlist.png')

        await click_css(session, '.view-playlist .preview-button')
        const address = await wait_until(session,
          "return document.querySelector('.txt-preview .preview-address')?.textContent.trim()",
          'the published address')
        assert.match(address, /^http:\/\/[^/]+:8090\/playlist\.txt$/)
        const published = await get(`http://127.0.0.1:${PUBLISHING_PORT}/playlist.txt`)
        assert.equal(published.status, 200)
        assert.equal(published.body, playlist)
        await close_modal(session, '预览')
      })
    } finally {
      fixture.server.close()
    }
  }],

  ['playlist view: the tooltips of " 测试 " and of a status cell in 12px text', async () => {
    const fixture = await fixture_server((port) => ({ '/lists/one.txt': `一台,http://127.0.0.1:${port}/s.mp4` }))
    // The pointer rests on the element as a user's does, and the tooltip it brings up is read.
    const tip_size = async (session, element, text) => {
      await session.move_to(Object.values(element)[0])
      return wait_until(session, `
        const tip = [...document.querySelectorAll('.arco-tooltip-content')]
          .find((tip) => tip.textContent === arguments[0] && tip.getClientRects().length > 0)
        return tip && getComputedStyle(tip).fontSize`, `the tooltip ${text}`, { args: [text] })
    }
    try {
      await with_window(async (session) => {
        await type_into(session, '.view-playlist .txt-header input', `${fixture.base}/lists/one.txt`)
        await click_css(session, '.view-playlist .load-button')
        await wait_idle(session, '.view-playlist')
        const test_button = await session.run("return document.querySelector('.view-playlist .test-button')")
        assert.equal(await tip_size(session, test_button, '仅测试直播源是否可以打开'), '12px')
        await save_window_picture(session, 'playlist-tooltip.png')
        await session.click(await element_of(session,
          "return document.querySelector('.view-playlist .arco-tabs-tab')"))
        const status = await wait_until(session,
          "return document.querySelector('.view-playlist .list-table .line-status')", 'the list table')
        assert.equal(await tip_size(session, status, '未测试或无法打开'), '12px')
      })
    } finally {
      fixture.server.close()
    }
  }],

]
