#!/usr/bin/env python3
"""The catalogue admin page in a real browser.

Starts vellora-service on a free loopback port with a copy of the demo data
and a password set through `set-password`, then drives headless Chromium
through WebDriver (chromedriver) over the page at /admin/.

    admin_page_test.py --service BIN --data DEMO_DIR --admin-dir PAGE_DIR [--screenshots DIR]

When Chromium cannot start, the run is skipped (exit status 77) unless the
environment variable CI is set: there it fails. With --screenshots, pictures
of the catalogue list and of the import preview are written to DIR.
"""
import argparse
import http.cookiejar
import http.server
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zipfile
import zlib

SKIPPED = 77
PASSWORD = 'counter-top 42'
STAFF_PASSWORD = 'shop floor 17'
PHONE = (390, 844)
ARGS = None

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, WebDriverException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
    SELENIUM_MISSING = None
except ImportError as error:  # the skip below explains it
    SELENIUM_MISSING = str(error)

CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--no-first-run', '--window-size=1200,900', '--lang=zh-CN']


def supplier_workbook():
    """A supplier's .xlsx as it arrives: a merged title in row 1, a blank row, the titles in row 3, the brand
    merged down, prices written "5,950", a note below the models and a second worksheet."""
    def cell(ref, text):
        escaped = text.replace('&', '&amp;').replace('<', '&lt;')
        return f'<c r="{ref}" t="inlineStr"><is><t>{escaped}</t></is></c>'

    def sheet(rows, merged):
        body = ''.join(f'<row r="{number}">' + ''.join(cell(ref, text) for ref, text in cells) + '</row>'
                       for number, cells in rows)
        merges = ''.join(f'<mergeCell ref="{ref}"/>' for ref in merged)
        return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/'
                f'spreadsheetml/2006/main"><sheetData>{body}</sheetData>'
                + (f'<mergeCells count="{len(merged)}">{merges}</mergeCells>' if merged else '') + '</worksheet>')

    prices = sheet([
        (1, [('A1', '瑞士表行 2026 秋季价目表')]),
        (3, [('A3', '品牌'), ('B3', 'Ref.'), ('C3', '欧元价'), ('D3', '港币价'), ('E3', '美金')]),
        (4, [('A4', '浪琴'), ('B4', 'L4.321.4.11.6'), ('C4', '5,950'), ('D4', 'HK$21,900'), ('E4', '1,100')]),
        (5, [('B5', 'L2.793.4.78.6'), ('C5', '€1,450'), ('D5', '21 900'), ('E5', '900')]),
        (7, [('A7', '以上价格不含税，运费另计。')]),
    ], ['A1:E1', 'A4:A5', 'A7:E7'])
    parts = sheet([(1, [('A1', '货号'), ('B1', '名称')]), (2, [('A2', 'ST001'), ('B2', '表带')])], [])
    main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
    relations = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
    workbook = (f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" xmlns:r="{relations}"><sheets>'
                '<sheet name="价目表" sheetId="1" r:id="rId1"/><sheet name="配件" sheetId="2" r:id="rId2"/>'
                '</sheets></workbook>')
    worksheet = relations + '/worksheet'
    links = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
             f'package/2006/relationships"><Relationship Id="rId1" Type="{worksheet}" '
             f'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{worksheet}" '
             'Target="worksheets/sheet2.xml"/></Relationships>')
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
        archive.writestr('xl/workbook.xml', workbook)
        archive.writestr('xl/_rels/workbook.xml.rels', links)
        archive.writestr('xl/worksheets/sheet1.xml', prices)
        archive.writestr('xl/worksheets/sheet2.xml', parts)
    return out.getvalue()


class CatalogueService:
    """vellora-service on 127.0.0.1 with a port the system picked and its own data directory."""

    def __init__(self, binary, demo_data, admin_dir, rates=('--demo-rates',)):
        self.dir = tempfile.mkdtemp(prefix='vellora-admin-test-')
        self.data = os.path.join(self.dir, 'data')
        shutil.copytree(demo_data, self.data)
        for role, password in (('admin', PASSWORD), ('staff', STAFF_PASSWORD)):
            subprocess.run([binary, 'set-password', '--data', self.data, '--role', role], input=password.encode(),
                           check=True, stdout=subprocess.DEVNULL)
        self.process = subprocess.Popen([binary, '--data', self.data, '--port', '0', '--admin-dir', admin_dir,
                                         *rates],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self.base = None
        started = threading.Event()

        # Reads the log for the whole run so the service never blocks on a full pipe.
        def read_log():
            for raw in self.process.stdout:
                line = raw.decode('utf-8', 'replace').rstrip('\n')
                self.lines.append(line)
                if ' serving ' in line and ' at http://' in line:
                    self.base = line.rsplit(' at ', 1)[1]
                    started.set()
            started.set()

        threading.Thread(target=read_log, daemon=True).start()
        if not started.wait(30) or not self.base:
            self.stop()
            raise RuntimeError('vellora-service did not start:\n' + '\n'.join(self.lines))

    def post_catalogue(self, request):
        """The protocol answer to a catalogue request, as text."""
        body = json.dumps(request, ensure_ascii=False).encode()
        with urllib.request.urlopen(self.base + '/index/api/watch_api_index', body, timeout=10) as answer:
            return json.loads(answer.read().decode())

    def get(self, path):
        try:
            with urllib.request.urlopen(self.base + path, timeout=10) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def admin(self):
        """An admin API session of its own, as a second admin (or a script) has."""
        return AdminSession(self.base)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class AdminSession:
    """Logged in to the admin API with urllib: JSON in, (status, JSON, headers) out."""

    def __init__(self, base):
        self.base = base
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        status, answer, _ = self.call('POST', '/api/login', {'password': PASSWORD})
        if status != 200:
            raise RuntimeError(f'login failed: {status} {answer}')
        self.csrf = answer['csrf']

    def call(self, method, path, body=None, headers=None):
        request = urllib.request.Request(self.base + path, method=method, headers=dict(headers or {}),
                                         data=None if body is None else json.dumps(body).encode())
        request.add_header('Content-Type', 'application/json')
        if getattr(self, 'csrf', None):
            request.add_header('X-CSRF-Token', self.csrf)
        try:
            with self.opener.open(request, timeout=10) as answer:
                return answer.status, json.loads(answer.read() or b'null'), answer.headers
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b'null'), error.headers

    def set_fields(self, model, changes):
        """Changes some fields of a model the way a second admin saves it."""
        status, current, headers = self.call('GET', '/api/models/' + urllib.parse.quote(model))
        assert status == 200, (status, current)
        fields = [{'name': f['name'], 'value': changes.get(f['name'], f['value'])} for f in current['fields']]
        status, answer, _ = self.call('PUT', '/api/models/' + urllib.parse.quote(model), {'fields': fields},
                                      {'If-Match': headers['ETag']})
        assert status == 200, (status, answer)


class ScriptedBank:
    """The bank's quotation server on 127.0.0.1: answers every GET with one page."""

    def __init__(self, page):
        body = page.encode('utf-8')

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 (the library's name)
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.base = f'http://127.0.0.1:{self.server.server_address[1]}'
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# What a page's script would do with the admin's session: read the CSRF token,
# then delete a model at its current revision. It marks the title first, so a
# run shows even when the deletion is refused.
def attack_script(model):
    return ("document.title='attacked';fetch('/api/session').then(r=>r.json()).then(s=>"
            f"fetch('/api/models/{model}').then(r=>fetch('/api/models/{model}',{{method:'DELETE',"
            "headers:{'X-CSRF-Token':s.csrf,'If-Match':r.headers.get('ETag')}})))")


# Everything on the page a phone's screen would cut off or squeeze: the page
# scrolling sideways, any element whose box reaches past the left or right
# edge (inside a scrolling box too: there it is cut off until swiped), and any
# text wrapped one character per line. Answers a list of descriptions.
OFF_SCREEN_SCRIPT = """
const width = document.documentElement.clientWidth;
const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
  (typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\\s+/).join('.') : '') +
  ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
const found = [];
if (document.documentElement.scrollWidth > width) found.push('the page is ' + document.documentElement.scrollWidth + ' px wide');
// Only the outermost element of each part past an edge is named.
const outside = new Set();
for (const e of document.body.querySelectorAll('*')) {
  const box = e.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) continue;
  if (box.left < -0.5 || box.right > width + 0.5) {
    outside.add(e);
    if (!outside.has(e.parentElement)) found.push(name(e) + ' spans ' + Math.round(box.left) + '..' + Math.round(box.right));
  }
}
const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = texts.nextNode(); node; node = texts.nextNode()) {
  const characters = [...node.textContent.trim()].length;
  if (characters < 2) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  if (lines > 1 && characters < 2 * lines) found.push('"' + node.textContent.trim() + '" wraps into ' + lines + ' lines');
}
return found;
"""


def start_chromium(profile):
    options = Options()
    options.binary_location = shutil.which('chromium') or shutil.which('chromium-browser') or 'chromium'
    for flag in CHROMIUM_FLAGS + ['--user-data-dir=' + profile]:
        options.add_argument(flag)
    driver = shutil.which('chromedriver') or '/usr/bin/chromedriver'
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def png_bytes(width, height, colour):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    rows = b''.join(b'\x00' + bytes(colour) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


class AdminPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = CatalogueService(ARGS.service, ARGS.data, ARGS.admin_dir)
        cls.profile = tempfile.mkdtemp(prefix='vellora-chromium-')
        cls.files = tempfile.mkdtemp(prefix='vellora-upload-')
        try:
            cls.driver = start_chromium(cls.profile)
        except WebDriverException as error:
            cls.tearDownClass()
            if os.environ.get('CI'):
                raise
            raise unittest.SkipTest('Chromium could not start: ' + str(error).strip().splitlines()[0])

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, 'driver', None):
            cls.driver.quit()
        cls.service.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.files, ignore_errors=True)

    def setUp(self):
        self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.driver.set_window_size(1200, 900)
        self.forget_session()

    def forget_session(self):
        # The session cookie belongs to /api: WebDriver reaches it from a page there.
        self.driver.get(self.service.base + '/api/session')
        self.driver.delete_all_cookies()

    # ---- helpers ----

    def open(self, hash_part):
        # A fresh load each time: a change of the hash alone would keep the page's state.
        self.driver.get('about:blank')
        self.driver.get(self.service.base + '/admin/' + hash_part)

    def waiter(self, timeout):
        # The page redraws a view by replacing its nodes: a node found a moment ago may be gone.
        return WebDriverWait(self.driver, timeout, ignored_exceptions=[StaleElementReferenceException])

    def wait_for(self, css, timeout=30):
        return self.waiter(timeout).until(
            lambda d: next((e for e in d.find_elements(By.CSS_SELECTOR, css) if e.is_displayed()), None),
            'nothing shown matches ' + css)

    def wait_text(self, css, text, timeout=30):
        self.waiter(timeout).until(
            lambda d: any(text in e.text for e in d.find_elements(By.CSS_SELECTOR, css)),
            f'{css} never shows {text!r}')
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def log_in(self, hash_part='#/list', service=None, password=PASSWORD):
        self.driver.get('about:blank')
        self.driver.get((service or self.service).base + '/admin/' + hash_part)
        self.wait_for('#login-password').send_keys(password)
        self.driver.find_element(By.ID, 'login-button').click()
        self.waiter(30).until(lambda d: d.find_element(By.ID, 'nav').is_displayed())

    def search(self, text, mode='prefix', brand=''):
        if not self.driver.find_elements(By.ID, 'search-text'):
            self.driver.find_element(By.CSS_SELECTOR, '#nav a[href="#/list"]').click()
        field = self.wait_for('#search-text')
        field.clear()
        field.send_keys(text)
        Select(self.driver.find_element(By.ID, 'search-mode')).select_by_value(mode)
        Select(self.driver.find_element(By.ID, 'search-brand')).select_by_value(brand)
        old = self.driver.find_element(By.ID, 'results')
        self.driver.find_element(By.CSS_SELECTOR, '#search-form button[type=submit]').click()
        self.waiter(30).until(lambda d: self.stale(old))
        self.waiter(30).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, '#catalogue tbody tr, #no-results'))
        return [[cell.text for cell in row.find_elements(By.TAG_NAME, 'td')]
                for row in self.driver.find_elements(By.CSS_SELECTOR, '#catalogue tbody tr')]

    @staticmethod
    def stale(element):
        try:
            element.is_displayed()
            return False
        except WebDriverException:
            return True

    def field_row(self, name):
        for row in self.driver.find_elements(By.CSS_SELECTOR, '#field-list .field-row'):
            if row.find_element(By.CSS_SELECTOR, 'input.name').get_attribute('value') == name:
                return row
        self.fail('the edit form has no field ' + name)

    def set_field(self, name, value):
        box = self.field_row(name).find_element(By.CSS_SELECTOR, '.value')
        box.clear()
        box.send_keys(value)

    def save_and_wait_for_model(self, model):
        self.driver.find_element(By.ID, 'save-model').click()
        self.wait_text('#model-title', model)
        self.wait_for('#model-fields')

    def price(self, brand, model, currency):
        answer = self.service.post_catalogue({'from': brand, 'model': model, 'filed': currency})
        return answer.get(currency) if isinstance(answer, dict) else None

    def model_exists(self, service, brand, model):
        body = json.dumps({'from': brand, 'model': model, 'filed': '型号'}, ensure_ascii=False).encode()
        with urllib.request.urlopen(service.base + '/index/api/watch_api_index', body, timeout=10) as answer:
            return json.loads(answer.read().decode()) == {'型号': model}

    def snapshot(self, name):
        if ARGS.screenshots:
            os.makedirs(ARGS.screenshots, exist_ok=True)
            self.driver.save_screenshot(os.path.join(ARGS.screenshots, name + '.png'))

    def as_phone(self):
        """The page as a phone 390 px wide shows it: its viewport, touch and pixel ratio 1."""
        width, height = PHONE
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': True})

    def assert_nothing_off_screen(self, where):
        self.assertEqual(self.driver.execute_script('return [window.innerWidth, document.documentElement.clientWidth]'),
                         [PHONE[0], PHONE[0]], where)
        self.assertEqual(self.driver.execute_script(OFF_SCREEN_SCRIPT), [], where)

    def chart_labels(self):
        """Each text of the price chart: the text, its font size on the screen and its height there."""
        return self.driver.execute_script("""
            const chart = document.querySelector('#price-chart svg');
            const scale = chart.getBoundingClientRect().width / chart.viewBox.baseVal.width;
            return [...chart.querySelectorAll('text')].map((t) => [t.textContent,
              parseFloat(getComputedStyle(t).fontSize) * scale, t.getBoundingClientRect().height]);""")

    def visible_buttons(self):
        return [e for e in self.driver.find_elements(By.CSS_SELECTOR, '#app button, #app a.button') if e.is_displayed()]

    def write_file(self, name, content):
        path = os.path.join(self.files, name)
        with open(path, 'wb') as out:
            out.write(content if isinstance(content, bytes) else content.encode('utf-8'))
        return path

    # ---- tests ----

    def test_a_page_opened_while_logged_out_is_refused(self):
        self.open('#/model/L43214116')
        self.wait_text('#login-message', '请先登录')
        self.assertFalse(self.driver.find_elements(By.ID, 'model-fields'))
        self.assertFalse(self.driver.find_element(By.ID, 'nav').is_displayed())
        status, _ = self.service.get('/api/models/L43214116')
        self.assertEqual(status, 401)

    def test_wrong_password_and_expired_session_each_get_a_clear_message(self):
        self.open('#/list')
        self.wait_for('#login-password').send_keys('not the password')
        self.driver.find_element(By.ID, 'login-button').click()
        self.wait_text('#login-message', '密码不对')
        self.log_in()
        self.wait_for('#catalogue')
        self.driver.execute_script("window.open('about:blank', 'other')")
        self.driver.switch_to.window('other')
        self.forget_session()  # the session is gone, as after it expired
        self.driver.close()
        self.driver.switch_to.window(self.driver.window_handles[0])
        self.driver.find_element(By.CSS_SELECTOR, '#search-form button[type=submit]').click()
        self.wait_text('#login-message', '登录已过期')

    def test_search_by_model_prefix_brand_and_text(self):
        self.log_in()
        rows = self.search('l432')
        self.assertTrue(rows)
        self.assertIn('L43214116', [row[0] for row in rows])
        self.assertTrue(all(row[0].startswith('L432') for row in rows), rows)
        self.assertEqual(len(rows[0]), 8, 'model, brand, series, four prices and the date of the last change')
        rows = self.search('', brand='天梭')
        self.assertTrue(rows and all(row[1] == '天梭' for row in rows), rows)
        self.assertIn('共', self.driver.find_element(By.ID, 'page-info').text)
        rows = self.search('嘉岚', mode='text')
        self.assertTrue(rows and all('嘉岚' in row[2] for row in rows), rows)
        self.assertEqual(self.search('NOSUCHMODEL'), [])
        self.driver.set_window_size(1100, 800)
        self.search('L')
        self.snapshot('catalogue-list')
        self.driver.set_window_size(390, 844)
        self.search('L')

    def test_an_edited_price_reaches_the_protocol_answer_and_the_history(self):
        self.assertEqual(self.price('浪琴', 'L43214116', '人民币'), '12500')
        self.log_in('#/edit/L43214116')
        self.wait_for('#field-list')
        self.set_field('人民币', '14200')
        self.save_and_wait_for_model('L43214116')
        self.assertEqual(self.price('浪琴', 'L43214116', '人民币'), '14200')
        history = self.wait_for('#history').text
        self.assertIn('12500', history)
        self.assertIn('14200', history)
        self.assertIn('+13.6%', self.driver.find_element(By.ID, 'price-changes').text)
        self.assertIn('+13.6%', self.driver.find_element(By.ID, 'price-chart').text)
        self.driver.set_window_size(1100, 900)
        self.snapshot('model-page')
        rows = self.search('L43214116')
        self.assertEqual(rows[0][3], '14200')
        self.assertEqual(rows[0][7], time.strftime('%Y-%m-%d'))

    def test_fields_are_added_moved_and_removed_in_order(self):
        model = 'L37814966'
        before = list(self.service.post_catalogue({'from': '浪琴', 'model': model, 'filed': '*'}))
        self.assertIn('款式', before)
        self.log_in('#/edit/' + model)
        self.wait_for('#field-list')
        self.driver.find_element(By.ID, 'add-field').click()
        added = self.driver.find_elements(By.CSS_SELECTOR, '#field-list .field-row')[-1]
        added.find_element(By.CSS_SELECTOR, 'input.name').send_keys('备注')
        added.find_element(By.CSS_SELECTOR, '.value').send_keys('店内样品')
        added.find_element(By.CSS_SELECTOR, 'button[aria-label=上移]').click()
        self.field_row('款式').find_element(By.CSS_SELECTOR, 'button.remove').click()
        self.save_and_wait_for_model(model)
        after = self.service.post_catalogue({'from': '浪琴', 'model': model, 'filed': '*'})
        expected = [name for name in before if name != '款式']
        expected.insert(len(expected) - 1, '备注')
        self.assertEqual(list(after), expected)
        self.assertEqual(after['备注'], '店内样品')
        history = self.wait_for('#history').text
        self.assertIn('店内样品', history)
        self.assertIn('款式', history)

    def test_an_import_shows_its_problems_applies_only_when_confirmed_and_can_be_undone(self):
        path = self.write_file('秋季价目.csv', '\n'.join([
            '型号,品牌,系列,人民币',
            'ZZ100,浪琴,测试系列,1000',
            'L47094216,浪琴,名匠系列,23456',
            'ZZ101,浪琴,测试系列,abc',
            'ZZ100,浪琴,测试系列,1200',
            ',浪琴,测试系列,1',
        ]) + '\n')
        before = self.price('浪琴', 'L47094216', '人民币')
        self.log_in('#/import')
        self.wait_for('#import-file').send_keys(path)
        self.driver.find_element(By.ID, 'import-check').click()
        self.wait_for('#import-apply')
        counts = self.driver.find_element(By.ID, 'import-counts').text
        self.assertIn('新增 2', counts.replace('\n', ' '))
        self.assertIn('修改 1', counts.replace('\n', ' '))
        self.assertIn('拒绝 2', counts.replace('\n', ' '))
        problems = [[cell.text for cell in row.find_elements(By.TAG_NAME, 'td')]
                    for row in self.driver.find_elements(By.CSS_SELECTOR, '#import-problems tbody tr')]
        self.assertEqual([(p[0], p[1]) for p in problems], [('4', '人民币'), ('5', '型号'), ('6', '型号')])
        self.assertEqual(problems[0][2], '“abc”不是数字，这一格没有导入')
        self.assertEqual(problems[2][2], '缺少型号')
        self.assertEqual([Select(self.driver.find_element(By.ID, f'import-map-{i}')).first_selected_option.text
                          for i in range(4)], ['型号', '品牌', '字段“系列”', '指导价 人民币'])
        self.driver.set_window_size(1100, 1250)
        self.snapshot('import-preview')
        self.assertEqual(self.price('浪琴', 'ZZ100', '人民币'), None, 'nothing is written before confirming')
        self.assertEqual(self.price('浪琴', 'L47094216', '人民币'), before)

        self.driver.find_element(By.ID, 'import-apply').click()
        done = self.wait_for('#import-done').text
        self.assertIn('新增 2', done)
        self.assertEqual(self.price('浪琴', 'ZZ100', '人民币'), '1000')
        self.assertEqual(self.price('浪琴', 'L47094216', '人民币'), '23456')

        undo = self.wait_for('#imports tbody tr:first-child button')
        import_id = undo.get_attribute('id').split('-')[1]
        undo.click()
        self.wait_for('#undo-yes-' + import_id).click()
        self.wait_text('#imports tbody tr:first-child', '已于')
        self.assertFalse(self.driver.find_elements(By.ID, 'undo-' + import_id))
        self.assertEqual(self.price('浪琴', 'ZZ100', '人民币'), None)
        self.assertEqual(self.price('浪琴', 'L47094216', '人民币'), before)

    def test_a_supplier_list_is_previewed_with_old_and_new_prices_and_its_mapping_remembered(self):
        path = self.write_file('瑞士表行秋季.xlsx', supplier_workbook())
        self.log_in('#/import')
        self.wait_for('#import-file').send_keys(path)
        self.wait_for('#import-supplier').send_keys('瑞士表行')
        self.driver.find_element(By.ID, 'import-check').click()
        self.wait_for('#import-apply')
        self.assertIn('第 3 行', self.driver.find_element(By.ID, 'import-header-found').text)
        self.assertIn('没有读取：配件', self.driver.find_element(By.ID, 'import-sheets').text)
        self.assertEqual(Select(self.driver.find_element(By.ID, 'import-map-4')).first_selected_option.text,
                         '字段“美金”')
        changes = self.driver.find_element(By.ID, 'import-price-changes').text
        self.assertIn('L43214116', changes)
        self.assertIn('→ 5950', changes)
        problems = self.driver.find_element(By.ID, 'import-problems').text
        self.assertIn('2 个型号去掉了分隔符', problems)
        self.assertIn('跳过：“以上价格不含税，运费另计。”不是型号', problems)

        # 美金 is the dollar guide price: chosen once, it is previewed and remembered.
        Select(self.driver.find_element(By.ID, 'import-map-4')).select_by_value('美元')
        self.wait_text('#import-price-changes', '美元')
        self.assertIn('→ 1100', self.driver.find_element(By.ID, 'import-price-changes').text)
        self.driver.set_window_size(1100, 1400)
        self.snapshot('import-mapping')
        self.driver.find_element(By.ID, 'import-apply').click()
        self.wait_for('#import-done')
        self.assertEqual(self.price('浪琴', 'L43214116', '美元'), '1100')
        self.assertEqual(self.price('浪琴', 'L43214116', '欧元'), '5950')
        self.assertEqual(self.price('浪琴', 'L27934786', '品牌'), '浪琴', 'the merged brand reaches the second row')

        self.forget_session()
        self.log_in('#/import')
        self.wait_for('#import-file').send_keys(path)
        self.wait_for('#import-supplier').send_keys('瑞士表行')
        self.driver.find_element(By.ID, 'import-check').click()
        self.wait_for('#import-no-price-change')
        self.assertEqual(Select(self.driver.find_element(By.ID, 'import-map-4')).first_selected_option.text,
                         '指导价 美元')

    def test_an_import_without_a_brand_column_asks_for_the_brand(self):
        path = self.write_file('no-brand.csv', '型号,人民币\nZZ300,500\n')
        self.log_in('#/import')
        self.wait_for('#import-file').send_keys(path)
        self.driver.find_element(By.ID, 'import-check').click()
        self.wait_text('#import-error', '品牌')
        self.wait_for('#import-brand').send_keys('浪琴')
        self.driver.find_element(By.ID, 'import-check').click()
        self.wait_for('#import-apply')
        self.assertIn('新增 1', self.driver.find_element(By.ID, 'import-counts').text.replace('\n', ' '))
        self.assertEqual(self.price('浪琴', 'ZZ300', '人民币'), None)

    def test_an_uploaded_picture_is_previewed_checked_and_served(self):
        model = 'T0636101605200'
        self.log_in('#/edit/' + model)
        chooser = self.wait_for('#picture-file')
        chooser.send_keys(self.write_file('not-a-picture.png', 'just text'))
        self.wait_text('#picture-error', 'PNG 或 JPEG')
        picture = png_bytes(40, 30, (200, 30, 30))
        chooser.send_keys(self.write_file('red.png', picture))
        preview = self.wait_for('#picture-new')
        self.assertTrue(preview.get_attribute('src').startswith('blob:'))
        self.assertEqual(self.driver.find_element(By.ID, 'picture-error').text, '')
        self.save_and_wait_for_model(model)
        shown = self.wait_for('#model-picture')
        self.assertIn('/pictures/' + model + '.png', shown.get_attribute('src'))
        self.waiter(10).until(lambda d: shown.get_property('naturalWidth') == 40)
        self.assertEqual(self.service.get('/pictures/' + model + '.png'), (200, picture))

    def test_script_text_is_shown_as_text(self):
        script = '<script>alert(1)</script>'
        self.log_in('#/edit/L47094212')
        self.wait_for('#field-list')
        self.set_field('系列', script)
        self.set_field('名称', script + '<img src=x onerror=alert(2)>')
        self.save_and_wait_for_model('L47094212')
        fields = self.driver.find_element(By.ID, 'model-fields').text
        self.assertIn(script, fields)
        self.assertIn('<img src=x onerror=alert(2)>', fields)
        rows = self.search(script, mode='text')
        self.assertEqual([row[2] for row in rows], [script])
        self.assertEqual(self.driver.execute_script(
            "return document.querySelectorAll('#app script, #app img[src=x]').length"), 0)
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text

    def test_a_field_the_service_refuses_shows_its_chinese_message_under_that_field(self):
        model = 'L47094212'
        self.log_in('#/edit/' + model)
        self.wait_for('#field-list')
        script = self.service.admin()
        before = script.call('GET', '/api/models/' + model)[1]
        self.set_field('名称', 'a","b')
        self.driver.find_element(By.ID, 'save-model').click()
        cut_apart = '这段文字会被 Vellora 截断：不能含有 "," 或 ":"，结尾也不能与引号连成它们'
        self.wait_text('#edit-error', '没有保存：' + cut_apart)
        self.assertEqual(self.field_row('名称').find_element(By.CSS_SELECTOR, '.field-error').text, cut_apart)
        self.assertEqual(self.field_row('系列').find_element(By.CSS_SELECTOR, '.field-error').text, '')
        self.assertEqual(script.call('GET', '/api/models/' + model)[1], before)

    def test_information_and_exchange_rates_are_edited(self):
        self.log_in('#/info')
        version = self.wait_for('#info-最新版本')
        version.clear()
        version.send_keys('5.40')
        self.driver.find_element(By.ID, 'info-save').click()
        self.wait_text('#notice', '已保存')
        answer = self.service.post_catalogue({'from': 'info', '编号': 'tarnwel', 'filed': '最新版本'})
        self.assertEqual(answer.get('最新版本'), '5.40')

        self.driver.find_element(By.CSS_SELECTOR, '#nav a[href="#/rates"]').click()
        spot_selling = self.wait_for('#rates-1326 tbody tr:first-child td:nth-child(3) input')
        spot_selling.clear()
        spot_selling.send_keys('790.12')
        self.driver.find_element(By.ID, 'rates-save-1326').click()
        self.wait_text('#notice', '汇率已保存')
        status, page = self.service.get('/search/whpj/search.jsp?pjname=1326')
        self.assertEqual(status, 200)
        self.assertIn('790.12', page.decode('utf-8'))
        spot_selling = self.wait_for('#rates-1326 tbody tr:first-child td:nth-child(3) input')
        spot_selling.clear()
        spot_selling.send_keys('79O')
        self.driver.find_element(By.ID, 'rates-save-1326').click()
        self.wait_text('#rates-1326 [role=alert]', '数字')

    def test_a_deleted_model_is_brought_back_from_its_history(self):
        model = 'L27934783'
        self.log_in('#/model/' + model)
        self.wait_for('#delete-model').click()
        self.wait_for('#delete-yes').click()
        self.wait_text('#deleted-note', '删除')
        self.assertEqual(self.price('浪琴', model, '人民币'), None)
        self.search(model)
        self.wait_text('#results', '已被删除')
        self.driver.find_element(By.CSS_SELECTOR, '#results a').click()
        self.wait_for('#restore-model').click()
        self.wait_text('#model-title', model)
        self.assertIsNotNone(self.price('浪琴', model, '人民币'))

    def test_a_save_over_a_change_made_since_shows_both_versions(self):
        model = 'L38204966'
        self.log_in('#/edit/' + model)
        self.wait_for('#field-list')
        self.service.admin().set_fields(model, {'人民币': '30100', '系列': '另一位管理员改的系列'})
        self.set_field('人民币', '29900')
        self.driver.find_element(By.ID, 'save-model').click()
        message = self.wait_text('#conflict-message', '这个型号在你打开之后已被修改')
        self.assertTrue(message.is_displayed())
        rows = {row.find_element(By.TAG_NAME, 'th').text: [cell.text for cell in row.find_elements(By.TAG_NAME, 'td')]
                for row in self.driver.find_elements(By.CSS_SELECTOR, '#conflict-fields tbody tr')}
        series = self.field_row('系列').find_element(By.CSS_SELECTOR, '.value').get_attribute('value')
        self.assertEqual(rows, {'人民币': ['29900', '30100'], '系列': [series, '另一位管理员改的系列']})
        self.assertEqual(self.price('浪琴', model, '人民币'), '30100', 'nothing was overwritten')
        self.driver.set_window_size(1100, 1000)
        self.driver.execute_script("document.getElementById('edit-conflict').scrollIntoView()")
        self.snapshot('edit-conflict')

        self.driver.find_element(By.ID, 'conflict-reload').click()
        self.waiter(30).until(lambda d: self.field_row('人民币').find_element(
            By.CSS_SELECTOR, '.value').get_attribute('value') == '30100')
        self.assertFalse(self.driver.find_elements(By.ID, 'conflict-message'))

        self.service.admin().set_fields(model, {'人民币': '30200'})
        self.set_field('人民币', '29900')
        self.driver.find_element(By.ID, 'save-model').click()
        self.wait_text('#conflict-message', '这个型号在你打开之后已被修改')
        self.driver.find_element(By.ID, 'conflict-apply').click()
        self.wait_text('#model-title', model)
        self.assertEqual(self.price('浪琴', model, '人民币'), '29900')
        self.assertEqual(self.price('浪琴', model, '系列'), '另一位管理员改的系列', 'only the form was applied')

    def test_quotation_pages_cannot_act_for_the_logged_in_admin(self):
        target, control = 'L38104536', 'L38114936'
        self.log_in()
        # The same script, run by the admin page itself, does delete a model: the attack is real.
        self.driver.execute_script(attack_script(control))
        self.waiter(30).until(lambda d: not self.model_exists(self.service, '浪琴', control))

        markup = f'<img src=x onerror="{attack_script(target)}">'
        status, answer, _ = self.service.admin().call('PUT', '/api/quotations/9999', {
            'currency': markup, 'rows': [['1', '2', '700', '4', '5']]})
        self.assertEqual(status, 200, answer)
        self.driver.get(self.service.base + '/search/whpj/search.jsp?pjname=9999')
        self.wait_text('body', '700')
        time.sleep(2)
        self.assertNotEqual(self.driver.title, 'attacked')
        self.assertTrue(self.model_exists(self.service, '浪琴', target))
        self.assertIn(markup, self.driver.find_element(By.TAG_NAME, 'body').text, 'the name shows as text')

        bank = ScriptedBank(
            '<html><head><script>' + attack_script(target) + '</script></head><body><table>\r\n'
            '<tr>\r\n<td>欧元<img src=x onerror="' + attack_script(target) + '"></td>\r\n<td>777.45</td>\r\n'
            '<td>753.31</td>\r\n<td>782.91</td>\r\n<td>785.43</td>\r\n<td>779.82</td>\r\n'
            '<td>2026.12.13 10:30:00</td>\r\n</tr>\r\n</table></body></html>\r\n')
        relaying = CatalogueService(ARGS.service, ARGS.data, ARGS.admin_dir, ('--rates-upstream', bank.base))
        try:
            self.log_in(service=relaying)
            self.driver.get(relaying.base + '/search/whpj/search.jsp?pjname=1326')
            self.wait_text('body', '782.91')
            time.sleep(2)
            self.assertNotEqual(self.driver.title, 'attacked')
            self.assertTrue(self.model_exists(relaying, '浪琴', target))
        finally:
            relaying.stop()
            bank.stop()


    def test_the_search_box_cleans_model_numbers_as_the_desktop_does(self):
        self.log_in()
        for typed in ('L2.793.4.78.6', 'l2-793 4_78/6', 'L27934786'):
            rows = self.search(typed)
            self.assertEqual([row[0] for row in rows], ['L27934786'], typed)

    def test_on_a_phone_the_list_is_cards_and_nothing_is_cut_off(self):
        self.as_phone()
        self.open('#/list')
        self.wait_for('#login-password')
        self.assert_nothing_off_screen('the login form')
        self.log_in()
        self.search('L4')
        self.assert_nothing_off_screen('the catalogue list')
        self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, '#catalogue thead').is_displayed())
        cards = self.driver.find_elements(By.CSS_SELECTOR, '#catalogue tbody tr')
        self.assertGreater(len(cards), 3)
        shown = {}
        for card in cards:
            cells = [cell.text for cell in card.find_elements(By.TAG_NAME, 'td') if cell.is_displayed()]
            self.assertEqual(len(cells), 5, cells)
            model, brand, series, renminbi, euro = cells
            self.assertTrue(model.startswith('L4') and brand == '浪琴' and series, cells)
            self.assertTrue(renminbi.startswith('人民币 ') and euro.startswith('欧元 '), cells)
            shown[model] = cells
        self.assertEqual(shown['L43214116'][3:], ['人民币 ' + self.price('浪琴', 'L43214116', '人民币'),
                                                  '欧元 ' + self.price('浪琴', 'L43214116', '欧元')])
        self.snapshot('catalogue-list-phone')
        self.driver.find_element(By.ID, 'nav').find_element(By.CSS_SELECTOR, 'a[href="#/import"]').click()
        self.wait_for('#import-file')
        self.assert_nothing_off_screen('the import form')
        for view, shown in (('#/info', '#info-save'), ('#/rates', '#rates-1326'), ('#/files', '#download-db'),
                            ('#/new', '#field-list'), ('#/edit/L43214116', '#field-list')):
            self.open(view)
            self.wait_for(shown)
            self.assert_nothing_off_screen(view)

    def test_on_a_phone_a_model_page_fits_leads_back_to_the_list_and_its_chart_reads(self):
        model = 'L43214112'
        admin = self.service.admin()
        admin.set_fields(model, {'人民币': '13600', '欧元': '1490'})
        admin.set_fields(model, {'人民币': '12900'})
        self.as_phone()
        self.log_in()
        self.search('L4321')
        self.driver.find_element(By.LINK_TEXT, model).click()
        self.wait_text('#model-title', model)
        self.wait_for('#price-chart svg')
        self.assert_nothing_off_screen('the model page')
        first = self.visible_buttons()[0]
        self.assertEqual(first.text, '返回目录')
        labels = self.chart_labels()
        self.assertTrue(any('%' in text for text, _, _ in labels), labels)
        for text, size, height in labels:
            self.assertGreaterEqual(size, 11, text)
            self.assertGreaterEqual(height, 11, text)
        self.snapshot('model-page-phone')
        first.click()
        self.wait_for('#catalogue')
        self.assertEqual(self.driver.find_element(By.ID, 'search-text').get_attribute('value'), 'L4321')

        # Opened on a desk, then the window made as narrow as a phone: the chart is drawn again.
        self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.open('#/model/' + model)
        self.waiter(30).until(lambda d: d.find_element(By.CSS_SELECTOR, '#price-chart svg').rect['width'] > 600)
        self.as_phone()
        self.waiter(10).until(lambda d: min(size for _, size, _ in self.chart_labels()) >= 11,
                              'the chart keeps the labels it had on the desk')
        self.assert_nothing_off_screen('the model page opened on a desk')

    def test_staff_search_and_read_but_see_no_control_that_changes_anything(self):
        model, control = 'L81154876', 'L52554716'
        self.log_in('#/list', password=STAFF_PASSWORD)
        nav = [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, '#nav a, #nav button')
               if link.is_displayed()]
        self.assertEqual(nav, ['目录', '退出'])
        self.assertTrue(self.driver.find_element(By.ID, 'role-note').is_displayed())
        rows = self.search('L8115')
        self.assertIn(model, [row[0] for row in rows])
        self.driver.find_element(By.LINK_TEXT, model).click()
        self.wait_text('#model-title', model)
        self.wait_for('#history')
        self.wait_for('#price-chart svg')
        self.assertEqual([b.text for b in self.visible_buttons()], ['返回目录'])
        self.assertFalse(self.driver.find_elements(By.CSS_SELECTOR, '#edit-model, #delete-model'))
        for view in ('#/edit/' + model, '#/new', '#/import', '#/info', '#/rates', '#/files'):
            self.open(view)
            self.wait_text('#notice', '员工账号只能搜索和查看型号')
            self.wait_for('#catalogue')
            self.assertFalse(self.driver.find_elements(
                By.CSS_SELECTOR, '#field-list, #import-file, #info-save, [id^=rates-save], #download-db'), view)
        # What the page's own script could do with a staff session is refused by the service.
        self.driver.execute_script(attack_script(control))
        time.sleep(2)
        self.assertTrue(self.model_exists(self.service, '浪琴', control))
        status, _ = self.service.get('/api/catalogue.db')
        self.assertEqual(status, 401)

def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--service', required=True)
    parser.add_argument('--data', required=True)
    parser.add_argument('--admin-dir', required=True)
    parser.add_argument('--screenshots')
    ARGS, rest = parser.parse_known_args()
    if SELENIUM_MISSING:
        if os.environ.get('CI'):
            print('FAILED: selenium is missing (' + SELENIUM_MISSING + '); install python3-selenium')
            return 1
        print('SKIPPED: selenium is missing (' + SELENIUM_MISSING + '); scripts/install-deps installs it')
        return SKIPPED
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(AdminPageTest)
    if rest:
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # Chromium that cannot start skips the whole class (counted as one skip, no test run).
    if result.skipped and result.testsRun <= len(result.skipped) and result.wasSuccessful():
        print('SKIPPED: ' + result.skipped[0][1])
        return SKIPPED
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
