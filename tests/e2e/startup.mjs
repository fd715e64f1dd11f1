// Start-up time of the real program: process start to the page's load event, over N runs.
// Run under Xvfb by startup.sh: node startup.mjs BUILD_DIR [RUNS]
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { Driver, sleep } from './webdriver.mjs'

const [build, runs = '10'] = process.argv.slice(2)
const program = path.resolve(build, 'src/lumtra-feeder')
const data_home = mkdtempSync(path.join(os.tmpdir(), 'lumtra-startup-'))
const driver = await Driver.start({ ...process.env, XDG_DATA_HOME: data_home })

const boot_ms = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)/m)[1]) * 1000
const ticks_per_ms = 100 / 1000  // USER_HZ

function start_ms(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return boot_ms + Number(fields[19]) / ticks_per_ms
}

function port_free(port) {
  return new Promise((resolve) => {
    const server = net.createServer()
    server.once('error', () => resolve(false))
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)))
  })
}

const times = []
for (let run = 0; run < Number(runs); run++) {
  const session = await driver.session(program)
  let timing = null
  while (!timing) {
    timing = await session.run(
      "return document.readyState === 'complete' && document.querySelector('.nav-entry') ? performance.timing.toJSON() : null")
    if (!timing) await sleep(20)
  }
  const pid = driver.program_pid(program)
  const start = start_ms(pid)
  times.push(timing.loadEventEnd - start)
  console.log(`run ${run + 1}: navigation starts at ${timing.navigationStart - start} ms, ` +
    `page loaded at ${timing.loadEventEnd - start} ms`)
  await session.close_window().catch(() => {})
  await session.end().catch(() => {})
  // The next run starts once this program and its web processes have let go of the port.
  while (existsSync(`/proc/${pid}`) || !(await port_free(8090))) await sleep(20)
}
driver.stop()
rmSync(data_home, { recursive: true, force: true })
times.sort((a, b) => a - b)
const mean = times.reduce((a, b) => a + b, 0) / times.length
console.log(`start-up (process start to page loaded), ${times.length} runs, ms: ` +
  `min ${times[0]}, median ${times[Math.floor(times.length / 2)]}, mean ${mean.toFixed(0)}, max ${times.at(-1)}`)
