// End-to-end tests of the real program: WebKitWebDriver starts it with --automation and drives
// its one window. Run under Xvfb by run.sh: node e2e.mjs BUILD_DIR OUT_DIR
import { rmSync } from 'node:fs'
import { data_home, driver, shots } from './harness.mjs'
import { tests as window_tests } from './window_tests.mjs'
import { tests as configuration_tests } from './configuration_tests.mjs'
import { tests as playlist_tests } from './playlist_tests.mjs'
import { tests as scale_tests } from './scale_tests.mjs'
import { tests as busy_and_failure_tests } from './busy_and_failure_tests.mjs'

const tests = [
  ...window_tests,
  ...configuration_tests,
  ...playlist_tests,
  ...scale_tests,
  ...busy_and_failure_tests,
]

let passed = 0
let failed = 0
// E2E_ONLY=text runs only the tests whose name holds that text.
const only = process.env.E2E_ONLY
for (const [name, run] of tests) {
  if (only && !name.includes(only)) continue
  try {
    await run()
    passed++
    console.log(`ok - ${name}`)
  } catch (error) {
    failed++
    console.log(`not ok - ${name}\n  ${String(error.stack ?? error).split('\n').join('\n  ')}`)
  }
}
driver.stop()
rmSync(data_home, { recursive: true, force: true })
for (const shot of shots) console.log(`screenshot: ${shot}`)
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed ? 1 : 0)
