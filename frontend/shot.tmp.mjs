import { chromium } from 'playwright-core'
const [,, url, token, user, role, hash, out, action] = process.argv
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] })
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } })
await page.goto(url + '/logo.svg')
await page.evaluate(([t, u, r]) => { localStorage.setItem('cv_token', t); localStorage.setItem('cv_username', u); localStorage.setItem('cv_role', r) }, [token, user, role])
await page.goto(url + '/' + hash)
await page.waitForTimeout(1500)
if (action === 'f12') { await page.keyboard.press('F12'); await page.waitForTimeout(800) }
await page.screenshot({ path: out, fullPage: action === 'full' })
await browser.close()
