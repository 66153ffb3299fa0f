#!/usr/bin/env python3
"""The viewer in a real browser: one walk through every view of
`ostrel-dat serve old.dat new.dat` in headless Chromium, driven by Selenium.

It loads the page from the printed URL (the token in its fragment), checks
that no cookie is set and that the API refuses calls without the token's
header, filters and scrolls the file list, pages through the bytes of files
whose sizes end every way a 4 KiB page can and compares every page with the
file, folds a long chain of blocks, downloads a file, opens a string table
whose texts are markup and one whose long text shows cut, searches the texts
(hits in the main pane, matches marked, a bad pattern explained) and follows
a hit, and opens the comparison of the two archives, each side of it and the
picker that browses either. A screenshot of each
view lands in --out;
with --docs DIR, or OSTREL_DAT_DOCS_SCREENSHOTS=DIR in the environment, the
overview, the texts view and a search are also written there: the README's pictures
come from `OSTREL_DAT_DOCS_SCREENSHOTS=$PWD/docs ctest --preset dev -L browser`.

Run by ctest; needs Debian's chromium, chromium-driver and python3-selenium.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

IMAGE_TEXT = '<img src=x onerror=alert(1)>'
SCRIPT_TEXT = '<script>alert(2)</script>'
# Every file of old.dat: 30,000 Model files, eight textures, four tables.
OLD_FILES = 30012
# Textures by id: (size, seed); byte i of each is (7 * i + seed) & 0xFF.
PAGED_FILES = {'06000003': (0, 3), '06000010': (1, 0x10), '06000011': (4095, 0x11),
               '06000012': (4096, 0x12), '06000013': (4097, 0x13), '06000001': (10000, 1)}
LONG_TEXT_UNITS = 160000
API_PATHS = ['/api/info', '/api/files', '/api/entry/06000001', '/api/file/06000001',
             '/api/strings/23000001', '/api/search?q=a', '/api/diff']
WAIT_SECONDS = 60


class Server:
    """`ostrel-dat serve` on any free port; its URL read from its output."""

    def __init__(self, tool, archives):
        self.process = subprocess.Popen([tool, 'serve', '--port', '0', *archives],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.output = []
        self.url = None
        found = threading.Event()

        def read():
            for line in self.process.stdout:
                self.output.append(line)
                match = re.search(r'http://127\.0\.0\.1:\d+/#token=[0-9a-f]+', line)
                if match and not self.url:
                    self.url = match.group(0)
                    found.set()
            found.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not found.wait(WAIT_SECONDS) or not self.url:
            self.stop()
            raise RuntimeError('ostrel-dat serve printed no URL:\n' + ''.join(self.output))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(WAIT_SECONDS)
        self.reader.join(WAIT_SECONDS)
        return status


def start_browser(profile, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for argument in ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic',
                     '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
                     '--window-size=1200,760', '--force-device-scale-factor=1',
                     f'--user-data-dir={profile}']:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    # An alert must stay open for the test to see, not be dismissed.
    options.set_capability('unhandledPromptBehavior', 'ignore')
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                              options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    return driver


class Walk:
    def __init__(self, driver, url, out, docs, downloads):
        self.driver = driver
        self.downloads = downloads
        self.url = url
        self.out = out
        self.docs = docs
        self.wait = WebDriverWait(driver, WAIT_SECONDS)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def texts_of(self, css):
        # One script for all, since the virtualised lists replace their rows
        # as they render and an element found a moment ago may be gone.
        return self.driver.execute_script(
            'return Array.from(document.querySelectorAll(arguments[0]), e => e.innerText);', css)

    def until_text(self, css, text):
        """Waits until an element's text contains `text`; returns that text."""
        def found(_):
            return next((t for t in self.texts_of(css) if text in t), None)
        try:
            return self.wait.until(found)
        except TimeoutException:
            raise AssertionError(f'{css}: no {text!r} in {self.texts_of(css)!r}') from None

    def click_text(self, css, text):
        """Clicks the first element whose text contains `text`, once there is one."""
        self.until_text(css, text)
        clicked = self.driver.execute_script(
            'for (const e of document.querySelectorAll(arguments[0]))'
            '  if (e.innerText.includes(arguments[1])) { e.click(); return true; }'
            'return false;', css, text)
        assert clicked, f'{css}: {text!r} went away before the click'

    def shot(self, name, docs_name=None):
        self.driver.save_screenshot(os.path.join(self.out, f'{name}.png'))
        if self.docs and docs_name:
            self.driver.save_screenshot(os.path.join(self.docs, docs_name))

    def tab(self, view):
        self.find(f'#tabs a[data-view="{view}"]').click()
        self.wait.until(lambda d: self.find(f'#view-{view}').is_displayed())

    def no_script_ran(self):
        try:
            alert = self.driver.switch_to.alert
            raise AssertionError(f'an alert opened: {alert.text!r}')
        except NoAlertPresentException:
            pass
        assert self.find_all('img') == [], 'an <img> element was created'
        scripts = [s.get_attribute('src') for s in self.find_all('script')]
        assert all(scripts), f'a script element without src: {scripts!r}'

    def overview(self):
        self.driver.get(self.url)
        self.wait.until(lambda d: self.find('body').get_attribute('data-ready') == 'true')
        assert 'token' not in self.driver.current_url, 'the token stays in the address bar'
        self.until_text('#archive-facts', 'old.dat')
        self.until_text('#archive-facts', 'new.dat')
        types = self.find('#type-table').text
        for name in ('Model', 'Texture', 'StringTable'):
            assert name in types, f'no {name} row in {types!r}'
        assert len(self.find_all('#type-chart svg rect')) >= 6, 'no bars in the chart'
        self.shot('overview', 'serve-overview.png')

    def no_cookie(self):
        cookies = self.driver.get_cookies()
        assert cookies == [], f'cookies set: {cookies!r}'
        assert self.driver.execute_script('return document.cookie') == ''

    def api_needs_the_header(self):
        """Every API call without the Authorization header gets 403, whatever
        else it carries: the token in the query, or a cookie."""
        token = self.url.split('#token=')[1]
        statuses = self.driver.execute_async_script(
            'const [paths, token, done] = arguments;'
            'const ask = (url) => fetch(url, {credentials: "include"}).then(r => r.status);'
            'Promise.all(paths.flatMap(p => [ask(p), ask(p + (p.includes("?") ? "&" : "?") +'
            '  "token=" + token)])).then(done, e => done(String(e)));',
            API_PATHS, token)
        assert statuses == [403] * (2 * len(API_PATHS)), f'{API_PATHS!r}: {statuses!r}'
        # Those refusals are the console's only errors so far; the last step
        # reads what comes after them.
        self.driver.get_log('browser')

    def files(self):
        self.tab('files')
        self.until_text('#file-count', f'{OLD_FILES:,} files')
        rows = self.find_all('#file-list .list-row')
        assert 0 < len(rows) < 100, f'{len(rows)} rows in the document for {OLD_FILES}'
        # The end of the list arrives on scrolling there.
        self.driver.execute_script(
            'const l = document.getElementById("file-list"); l.scrollTop = l.scrollHeight;')
        self.until_text('#file-list .list-row', '0x2300000A')
        assert len(self.find_all('#file-list .list-row')) < 100

        Select(self.find('#filter-type')).select_by_value('Texture')
        self.until_text('#file-count', '8 files')
        self.until_text('#file-list', '0x06000004')
        Select(self.find('#filter-type')).select_by_value('')
        self.until_text('#file-count', f'{OLD_FILES:,} files')
        prefix = self.find('#filter-prefix')
        prefix.send_keys('2300000')
        self.until_text('#file-count', '4 files')
        Select(self.find('#filter-sort')).select_by_value('size:desc')
        self.wait.until(lambda d: '0x23000001' in (self.texts_of('#file-list .list-row') or [''])[0])
        # A whole identifier is a prefix of one file, counted in the singular.
        prefix.send_keys(Keys.CONTROL, 'a')
        prefix.send_keys('06000001')
        self.wait.until(lambda d: self.texts_of('#file-count') == ['1 file'])
        prefix.send_keys(Keys.CONTROL, 'a')
        prefix.send_keys('06')
        self.until_text('#file-list .list-row', '0x06000001')
        self.click_text('#file-list .list-row', '0x06000001')
        self.until_text('#file-detail h2', '0x06000001')
        self.blocks_fold()
        self.until_text('#file-detail pre.hex', '00000000  01 08 0f 16')
        self.until_text('#file-detail', 'of 10,000')
        assert self.find_all('#file-detail .links a[href*="/api/"]') == [], 'a link to the API'
        self.download('06000001', PAGED_FILES['06000001'])
        self.shot('files')

    def blocks_fold(self):
        """A chain of 40 blocks lists its first 16, and the hex view stays in
        sight; a button lists the rest."""
        self.until_text('#file-detail .blocks h3', 'Chain of 40 blocks')
        assert len(self.find_all('#file-detail .block-list li')) == 16
        self.until_text('#file-detail pre.hex', '00000000')
        top = self.driver.execute_script(
            'return document.querySelector("#file-detail pre.hex").getBoundingClientRect().top'
            ' - document.getElementById("file-detail").getBoundingClientRect().top;')
        height = self.driver.execute_script('return document.getElementById("file-detail").clientHeight')
        assert top < height, f'the hex view starts {top}px down a pane {height}px high'
        self.click_text('#file-detail button.show-blocks', 'show all 40 blocks')
        self.wait.until(lambda d: len(self.find_all('#file-detail .block-list li')) == 40)
        assert self.find_all('#file-detail button.show-blocks') == []

    def hex_page(self):
        """The offset and bytes the hex view shows, or None while it reads."""
        return self.driver.execute_script(
            'const v = document.querySelector("#file-detail .hex-view");'
            'if (!v || v.innerText.includes("Reading")) return null;'
            'const pre = v.querySelector("pre.hex");'
            'if (!pre) return v.innerText.includes("The file is empty") ? [0, ""] : null;'
            'return [Number(pre.dataset.offset), pre.innerText];')

    def page_files(self):
        """Every page of every file in PAGED_FILES, byte for byte."""
        for name, (size, seed) in PAGED_FILES.items():
            expected = bytes((7 * i + seed) & 0xFF for i in range(size))
            self.driver.execute_script(f'location.hash = "#/files/{name}";')
            self.until_text('#file-detail h2', f'0x{name}')
            seen = bytearray()
            offset = 0
            while True:
                page = self.wait.until(lambda d: (p := self.hex_page()) and p[0] == offset and p)
                for line in page[1].splitlines():
                    assert int(line[:8], 16) == len(seen), f'{name}: line {line[:8]} after {len(seen)} bytes'
                    seen += bytes.fromhex(line[10:57])
                if offset + 4096 >= size:
                    break
                assert len(seen) == offset + 4096, f'{name}: page at {offset} has {len(seen) - offset} bytes'
                self.find('#file-detail .hex-view button.next').click()
                offset += 4096
            assert bytes(seen) == expected, f'{name}: the hex view differs from the file\'s {size} bytes'
            if size > 0:
                next_button = self.find('#file-detail .hex-view button.next')
                assert not next_button.is_enabled(), f'{name}: a page after the last'

    def download(self, name, spec):
        size, seed = spec
        target = os.path.join(self.downloads, f'{name}.bin')
        self.find(f'#file-detail button[data-download="{name}.bin"]').click()
        self.wait.until(lambda d: os.path.exists(target) and os.path.getsize(target) == size)
        with open(target, 'rb') as f:
            assert f.read() == bytes((7 * i + seed) & 0xFF for i in range(size)), 'the download differs'

    def texts(self):
        self.tab('texts')
        self.click_text('#table-list .list-row', '0x23000001')
        self.until_text('#table-view h2', '0x23000001')
        texts = self.texts_of('#table-view .text')
        assert IMAGE_TEXT in texts and SCRIPT_TEXT in texts, texts
        self.no_script_ran()
        self.shot('texts', 'serve-texts.png')
        # A long text shows cut, and whole on request, without stalling the tab.
        row = '#key-00000105'
        shown = len(self.texts_of(f'{row} .text')[0])
        assert shown < 3000, f'{shown} characters of the long text shown at once'
        self.find(f'{row} button.show-all').click()
        self.wait.until(lambda d: d.execute_script(
            f'return document.querySelector("{row} .text").textContent.length') == LONG_TEXT_UNITS)
        self.driver.execute_script('document.getElementById("key-00000100").scrollIntoView()')

    def submit_search(self, text, regex=False):
        query = self.find('#search-query')
        query.clear()
        query.send_keys(text)
        box = self.find('#search-regex')
        if box.is_selected() != regex:
            box.click()
        self.find('#search-form button[type="submit"]').click()

    def search(self):
        # The hits fill the main pane, each text literal, the match marked.
        self.submit_search('<img')
        self.until_text('#table-view h2', '1 hit for')
        assert IMAGE_TEXT in self.texts_of('#table-view .hits .text'), 'the hit is not literal text'
        assert self.texts_of('#table-view .hits mark.found') == ['<img']
        self.no_script_ran()
        # Ignoring case, a search finds both keys of another table; the
        # second hit opens that table at its key.
        self.submit_search('LEFT')
        self.until_text('#table-view h2', '2 hits for')
        assert self.texts_of('#table-view .hits mark.found') == ['Left', 'Left']
        self.shot('search', 'serve-search.png')
        self.click_text('#table-view .hits a', '0x04CD833C')
        self.until_text('#table-view h2', '0x2300000A')
        self.until_text('#table-view tr.highlight', 'Left Ctrl')
        # Back to the hits, and into the same table again.
        self.click_text('#search-results button', 'show them')
        self.until_text('#table-view h2', '2 hits for')
        self.click_text('#table-view .hits a', '0x04CD833C')
        self.until_text('#table-view tr.highlight', 'Left Ctrl')
        # A pattern that is no regular expression is explained, in words.
        self.submit_search('(', regex=True)
        message = self.until_text('#table-view .error-text', 'not a valid regular expression')
        assert 'a ( is never closed' in message and not message.startswith('q:'), message
        self.find('#search-regex').click()
        # Its 400 is the console's only error; the last step reads what
        # comes after.
        errors = [e['message'] for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        assert all('/api/search?q=%28' in e and '400' in e for e in errors), errors

    def compare(self):
        self.tab('compare')
        self.until_text('#compare', 'Texts: ')
        self.until_text('#compare table.numbers tbody', '0x06000005')
        files = self.texts_of('#compare table.numbers tbody tr')
        for row in ('0x06000001\tTexture\tchanged', '0x06000003\tTexture\tremoved',
                    '0x06000005\tTexture\tadded'):
            assert any(r.startswith(row) for r in files), f'no {row!r} in {files!r}'
        self.until_text('#compare table.side-by-side tbody', '0x04CD833C')
        texts = self.texts_of('#compare table.side-by-side tbody tr')
        changed = next((r for r in texts if '0x04CD833C' in r), '')
        assert 'Left Ctrl' in changed and 'Left Control' in changed, texts
        # Of a key's two variants only the second changed, and only its new
        # words are marked.
        plural = next((r for r in texts if '0x00000102' in r), '')
        assert re.search(r'one apple\s+\(unchanged\)', plural), plural
        marks = self.texts_of('#compare table.side-by-side mark.added')
        assert 'red ' in marks, marks
        self.shot('compare')
        # An added file opens from the new archive.
        self.click_text('#compare table.numbers tbody tr.change-added a', 'new')
        self.until_text('#file-detail h2', '0x06000005')
        self.until_text('#file-detail .facts', 'new.dat')
        self.until_text('#file-detail pre.hex', '00000000  05 0c 13')
        assert self.driver.execute_script('return location.hash') == '#/other/files/06000005'
        # The texts of the new archive: the key added there.
        self.driver.execute_script('location.hash = "#/other/texts/2300000A/05000000";')
        self.until_text('#table-view tr.highlight', 'Right Alt')
        # Where both archives show, the picker names none and opens either.
        self.tab('compare')
        picker = self.find('#archive-side')
        assert picker.is_enabled(), 'the Browse picker is disabled in Compare'
        assert Select(picker).first_selected_option.text == 'an archive…'
        Select(picker).select_by_value('other')
        self.wait.until(lambda d: d.execute_script('return location.hash') == '#/other/files')
        self.until_text('#file-count', 'files')

    def console_is_clean(self):
        errors = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        assert not errors, f'errors in the console: {errors!r}'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--tool', required=True)
    parser.add_argument('--write-archives', required=True)
    parser.add_argument('--out', required=True, help='folder for the screenshots')
    parser.add_argument('--docs', default=os.environ.get('OSTREL_DAT_DOCS_SCREENSHOTS'),
                        help='folder for the README screenshots')
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    failure_shot = os.path.join(args.out, 'failure.png')
    if os.path.exists(failure_shot):
        os.remove(failure_shot)

    with tempfile.TemporaryDirectory(prefix='ostrel-dat-browser-') as work:
        subprocess.run([args.write_archives, work], check=True)
        server = Server(args.tool, [os.path.join(work, 'old.dat'), os.path.join(work, 'new.dat')])
        driver = None
        try:
            downloads = os.path.join(work, 'downloads')
            os.makedirs(downloads)
            driver = start_browser(os.path.join(work, 'profile'), downloads)
            walk = Walk(driver, server.url, args.out, args.docs, downloads)
            for step in (walk.overview, walk.api_needs_the_header, walk.files, walk.page_files,
                         walk.texts, walk.search, walk.compare, walk.no_cookie,
                         walk.console_is_clean):
                print(f'- {step.__name__}', flush=True)
                step()
        except Exception:
            if driver:
                driver.save_screenshot(failure_shot)
            raise
        finally:
            if driver:
                driver.quit()
            status = server.stop()
        output = ''.join(server.output)
        if status != 0:
            sys.exit(f'ostrel-dat serve exited with status {status}:\n{output}')
    print(f'screenshots in {args.out}')


if __name__ == '__main__':
    main()
