#!/usr/bin/env python3
"""The gallery page in a real browser.

Serves a gallery folder on a loopback port, drives headless Chromium through
chromedriver's WebDriver HTTP interface and checks what a visitor does: the grid holds
one thumbnail per picture of the gallery's XML list, a thumbnail grows on hover up to the
hover size, a click shows the large picture, the arrow key and the buttons move between
pictures, the gallery links switch galleries and stay within the page (also one of 250 bytes
without a break), every picture and thumbnail of the first
gallery is opaque (transparency laid over white, as the page's frame under pictures is
dark), and a page opened from disk says how to serve the folder. The page opens on the first gallery, which is the input folder's when
the generator made it. Screenshots are kept in the artefact folder.

The gallery comes from one of:
  --gallery DIR                     an existing gallery folder
  --generator BIN --samples DIR     a run of the generator on the pictures of a folder,
                                    shared out over an input folder and its three
                                    sub-folders (four galleries, one named with 250
                                    bytes without a break), with a dark logo on a
                                    transparent GIF in the input folder (made with
                                    ImageMagick's convert)

Exit codes: 0 passed, 1 failed, 77 skipped (no Chromium or chromedriver).
Python standard library only.
"""

import argparse
import base64
import html.parser
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

SKIP = 77
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
KEY_ARROW_RIGHT = "\ue014"
KEY_ESCAPE = "\ue00c"

CHROMIUM_NAMES = ("chromium", "chromium-browser")
CHROMEDRIVER_NAMES = ("chromedriver",)
BROWSER_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    "--no-proxy-server",
    "--hide-scrollbars",
    "--window-size=1280,860",
]

# Local addresses only: no proxy from the environment may see them.
LOCAL = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for(probe, what, timeout=15.0):
    """Polls probe() until it returns something true; fails naming `what`."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(0.1)
    raise CheckFailed(f"timed out waiting for {what}")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


# ---------------------------------------------------------------- the gallery's files


class GalleryLinks(html.parser.HTMLParser):
    """The anchors to "<name>.xml" inside the page's gallery link bar."""

    def __init__(self):
        super().__init__()
        self.depth = 0
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if self.depth:
            self.depth += 1
            if tag == "a" and (attrs.get("href") or "").lower().endswith(".xml"):
                self.hrefs.append(attrs["href"])
        elif attrs.get("id") == "gallery-links":
            self.depth = 1

    def handle_endtag(self, tag):
        if self.depth:
            self.depth -= 1


def read_gallery(folder):
    """{name: [photo dicts]} in link order, from gallery.html and the XML lists."""
    parser = GalleryLinks()
    with open(os.path.join(folder, "gallery.html"), encoding="utf-8") as page:
        parser.feed(page.read())
    galleries = {}
    for href in parser.hrefs:
        file_name = urllib.parse.unquote(href)
        root = ET.parse(os.path.join(folder, file_name)).getroot()
        galleries[file_name[: -len(".xml")]] = [
            {
                "path": node.get("path"),
                "width": int(node.get("width")),
                "height": int(node.get("height")),
                "thumbpath": node.get("thumbpath"),
                "thumbwidth": int(node.get("thumbwidth")),
                "thumbheight": int(node.get("thumbheight")),
            }
            for node in root.iter("photo")
        ]
    return galleries


PICTURE_EXTENSIONS = (".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tif", ".tiff")
# Folder names that must survive the trip into links, file names and script text: the
# input folder's own, then its sub-folders'.
INPUT_FOLDER = "Anna's pictures"
# The last is 250 bytes without a break: its link must wrap within the page.
LONG_NAME = "a" * 250
GALLERY_FOLDERS = ("landscapes", "night & day", LONG_NAME)


def split_samples(samples, workdir):
    """An input folder that shares the sample pictures with its sub-folders (a gallery
    each); returns the folder and the names of the pictures it holds itself."""
    pictures = sorted(name for name in os.listdir(samples) if name.lower().endswith(PICTURE_EXTENSIONS))
    folders = ("",) + GALLERY_FOLDERS
    check(len(pictures) >= 2 * len(folders),
          f"{samples} holds {len(pictures)} pictures, the test needs {2 * len(folders)}")
    source = os.path.join(workdir, INPUT_FOLDER)
    own = []
    for index, name in enumerate(pictures):
        sub = folders[index % len(folders)]
        os.makedirs(os.path.join(source, sub), exist_ok=True)
        shutil.copy(os.path.join(samples, name), os.path.join(source, sub))
        if not sub:
            own.append(name)
    return source, own


def make_gallery(args, workdir):
    """The gallery folder to test and the gallery the page is to open on, as its name and
    the names of its source pictures (None, None for an existing gallery)."""
    if args.gallery:
        return args.gallery, None, None
    out = os.path.join(workdir, "gallery")
    check(args.generator and os.access(args.generator, os.X_OK), f"the generator {args.generator} is not built")
    source, own = split_samples(args.samples, workdir)
    # A dark logo on a transparent GIF small enough to be copied as it is.
    logo = os.path.join(source, TRANSPARENT_GIF)
    made = subprocess.run(["convert", "-size", "120x80", "xc:none", "-fill", "rgb(20,20,60)",
                           "-draw", "rectangle 0,0 59,79", logo], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    check(made.returncode == 0, f"ImageMagick's convert could not make {logo}: {made.stdout}")
    own.append(TRANSPARENT_GIF)
    command = [args.generator, "-t", "1", "-v", str(args.thumb_size), "-u", "600",
               "-i", os.path.join(source, "*.*"), "-o", out]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if result.returncode != 0:
        print(result.stdout)
        raise CheckFailed(f"making the gallery failed ({' '.join(command)}: exit {result.returncode})")
    return out, INPUT_FOLDER, own


TRANSPARENT_GIF = "logo.gif"


def output_stem(name):
    """The name a picture's output file has before its extension (made safe)."""
    return re.sub(r"[^0-9A-Za-z_.]", "_", os.path.splitext(name)[0])


# ---------------------------------------------------------------- serving and driving


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def serve(folder):
    handler = lambda *a, **k: QuietHandler(*a, directory=folder, **k)  # noqa: E731
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class WebDriverError(Exception):
    pass


class Browser:
    """One WebDriver session on a chromedriver process."""

    def __init__(self, chromium, chromedriver, workdir):
        self.port = free_port()
        self.log = open(os.path.join(workdir, "chromedriver.log"), "w")
        self.driver = subprocess.Popen([chromedriver, f"--port={self.port}"], stdout=self.log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.session = None
        wait_for(self._ready, "chromedriver to start", timeout=30)
        profile = tempfile.mkdtemp(prefix="profile-", dir=workdir)
        options = {"binary": chromium, "args": BROWSER_FLAGS + [f"--user-data-dir={profile}"]}
        value = self.call("POST", "/session",
                          {"capabilities": {"alwaysMatch": {"goog:chromeOptions": options}}}, timeout=90)
        self.session = f"/session/{value['sessionId']}"

    def _ready(self):
        if self.driver.poll() is not None:
            raise CheckFailed(f"chromedriver ended with exit code {self.driver.returncode}")
        try:
            return self.call("GET", "/status", timeout=2).get("ready")
        except (OSError, WebDriverError):
            return False

    def call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with LOCAL.open(request, timeout=timeout) as response:
                return json.load(response).get("value")
        except urllib.error.HTTPError as error:
            try:
                value = json.load(error).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(f"{method} {path}: {value.get('error', error.code)}: {value.get('message', '')}")

    def __call__(self, method, path, body=None):
        return self.call(method, self.session + path, body)

    def open(self, url):
        self("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        return [element[ELEMENT] for element in self("POST", "/elements", {"using": "css selector", "value": css})]

    def click(self, element):
        self("POST", f"/element/{element}/click", {})

    def press(self, key):
        self("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def hover(self, element):
        self("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                               "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "duration": 0, "origin": {ELEMENT: element}, "x": 0, "y": 0}]}]})

    def screenshot(self, path):
        with open(path, "wb") as image:
            image.write(base64.b64decode(self("GET", "/screenshot")))
        print(f"screenshot: {path}")

    def quit(self):
        try:
            if self.session:
                self.call("DELETE", self.session, timeout=15)
        except (OSError, WebDriverError):
            pass
        if self.driver.poll() is None:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.driver.pid, signal.SIGKILL)
                self.driver.wait()
        self.log.close()


# What the page shows, read in one round trip.
PAGE_STATE = """
const one = (css) => document.querySelector(css);
const status = one('#status');
const large = one('#viewer [data-part="image"]');
return {
  title: one('#gallery-title').textContent,
  status: status.hidden ? '' : status.textContent,
  thumbs: [...document.querySelectorAll('#thumbs .thumb-image')].map((img) => ({
    src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight, done: img.complete })),
  viewerOpen: !one('#viewer').hidden,
  counter: one('#viewer [data-part="counter"]').textContent,
  large: { src: large.getAttribute('src') || '', width: large.naturalWidth, height: large.naturalHeight,
           done: large.complete },
  current: (one('#gallery-links [aria-current="page"]') || {}).textContent || null,
};
"""

# The page's width, how wide its content is, and where each gallery link lies.
LINK_BOXES = """
const links = [...document.querySelectorAll('#gallery-links a')].map((a) => {
  const box = a.getBoundingClientRect();
  return { length: a.textContent.length, left: box.left, right: box.right };
});
return { width: document.documentElement.clientWidth, content: document.documentElement.scrollWidth, links };
"""

FRAME_SIZE = """
const box = document.querySelectorAll('#thumbs .thumb-frame')[arguments[0]].getBoundingClientRect();
return [box.width, box.height];
"""


# Each picture file loaded and read back through a canvas: the least alpha of its
# pixels and the colour of its right edge's middle pixel.
PICTURE_ALPHA = """
const load = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve(img);
  img.onerror = () => resolve(null);
  img.src = src;
});
return (async () => {
  const results = [];
  for (const src of arguments[0]) {
    const img = await load(src);
    if (!img) { results.push({src, least: -1, edge: []}); continue; }
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let least = 255;
    for (let i = 3; i < data.length; i += 4) least = Math.min(least, data[i]);
    const at = ((canvas.height >> 1) * canvas.width + canvas.width - 1) * 4;
    results.push({src, least, edge: [data[at], data[at + 1], data[at + 2], data[at + 3]]});
  }
  return results;
})();
"""


def check_opaque(browser, photos):
    """Every picture and thumbnail the page shows has its transparency laid over white:
    the page's frame under them is dark, so a transparent pixel would show it (a dark
    logo on a transparent GIF would vanish)."""
    sources = [f"images/{p['path']}" for p in photos] + [f"thumbnails/{p['thumbpath']}" for p in photos]
    for result in browser.run(PICTURE_ALPHA, [urllib.parse.quote(s) for s in sources]):
        src = urllib.parse.unquote(result["src"])
        check(result["least"] == 255, f"{src} is not opaque (least alpha {result['least']}): the page's "
              "dark frame shows through it")
        if output_stem(os.path.basename(src)) == output_stem(TRANSPARENT_GIF):
            check(all(c >= 245 for c in result["edge"][:3]),
                  f"{src}: its transparent part shows {result['edge'][:3]}, not white")
    print(f"ok: the {len(sources)} pictures and thumbnails of the gallery are opaque, transparency on white")


def src_is(src, folder, name):
    return urllib.parse.unquote(src or "") == f"{folder}/{name}"


def grid_shows(browser, photos):
    """The page state once its grid holds exactly these photos, all loaded; else None."""
    state = browser.run(PAGE_STATE)
    if state["status"] and "cannot" in state["status"]:
        raise CheckFailed(f"the page reports: {state['status']}")
    thumbs = state["thumbs"]
    if len(thumbs) != len(photos) or not all(t["done"] for t in thumbs):
        return None
    if not all(src_is(t["src"], "thumbnails", p["thumbpath"]) for t, p in zip(thumbs, photos)):
        return None
    return state


def check_grid(browser, name, photos):
    state = wait_for(lambda: grid_shows(browser, photos),
                     f"the grid of '{name}' to show its {len(photos)} thumbnails")
    for thumb, photo in zip(state["thumbs"], photos):
        check((thumb["width"], thumb["height"]) == (photo["thumbwidth"], photo["thumbheight"]),
              f"thumbnail {photo['thumbpath']} shows {thumb['width']}x{thumb['height']}, "
              f"the list says {photo['thumbwidth']}x{photo['thumbheight']}")
    check(state["title"] == name, f"the page's title is '{state['title']}', not '{name}'")
    check(state["current"] == name, f"the marked gallery link is '{state['current']}', not '{name}'")
    print(f"ok: gallery '{name}' shows its {len(photos)} thumbnails")


def showing(browser, photo, position, count):
    state = browser.run(PAGE_STATE)
    large = state["large"]
    return (state["viewerOpen"] and src_is(large["src"], "images", photo["path"]) and large["done"]
            and large["width"] > 0 and state["counter"] == f"{position} / {count}" and state)


def check_large(browser, photos, index, how):
    photo = photos[index]
    state = wait_for(lambda: showing(browser, photo, index + 1, len(photos)),
                     f"the viewer to show {photo['path']} after {how}")
    large = state["large"]
    check((large["width"], large["height"]) == (photo["width"], photo["height"]),
          f"{photo['path']} arrived as {large['width']}x{large['height']}, "
          f"the list says {photo['width']}x{photo['height']}")
    print(f"ok: {how} shows {photo['path']} ({index + 1} / {len(photos)})")


def check_hover(browser, photos, hover_size):
    """The first thumbnail grows to its picture's shape, up to the hover size."""
    photo = photos[0]
    limit = min(hover_size, max(photo["width"], photo["height"]))
    browser.hover(browser.find("#thumbs .thumb")[0])

    def grown():
        width, height = browser.run(FRAME_SIZE, 0)
        return abs(max(width, height) - limit) <= 1.5 and (width, height)

    width, height = wait_for(grown, f"the hovered thumbnail to grow to {limit} pixels", timeout=5)
    thumb_ratio = photo["thumbwidth"] / photo["thumbheight"]
    check(abs(width / height - thumb_ratio) < 0.05,
          f"the hovered thumbnail is {width:.0f}x{height:.0f}, out of its picture's shape")
    print(f"ok: hover enlarges {photo['thumbpath']} to {width:.0f}x{height:.0f} (limit {hover_size})")


def check_links_fit(browser):
    """Every gallery link lies within the page, the longest name's wrapped, and nothing
    runs past the right edge."""
    boxes = browser.run(LINK_BOXES)
    width = boxes["width"]
    for link in boxes["links"]:
        check(link["left"] >= 0 and link["right"] <= width + 0.5,
              f"a gallery link of {link['length']} characters lies at {link['left']:.0f} to {link['right']:.0f}, "
              f"outside the page's {width} pixels")
    check(boxes["content"] <= width, f"the page's content is {boxes['content']} pixels wide, wider than its {width}")
    longest = max(link["length"] for link in boxes["links"])
    print(f"ok: the {len(boxes['links'])} gallery links, one of {longest} characters, lie within the page")


def run_checks(browser, folder, base_url, artefacts, thumb_size, opening_name, opening_pictures):
    galleries = read_gallery(folder)
    names = list(galleries)
    check(len(names) >= 2, f"the test needs two galleries, the page links {names}")
    first = names[0]
    other = names[-1]
    photos = galleries[first]
    check(len(photos) >= 2, f"the test needs two pictures in '{first}'")
    if opening_name is not None:
        check(first == opening_name, f"the first gallery link is '{first}', not the input folder's '{opening_name}'")
        listed = sorted(output_stem(photo["path"]) for photo in photos)
        check(listed == sorted(map(output_stem, opening_pictures)),
              f"'{first}' lists {listed}, its folder holds {sorted(opening_pictures)}")

    # The page opens on the first gallery: its title and marked link, and its thumbnails.
    browser.open(base_url + "gallery.html")
    check_grid(browser, first, photos)
    check_links_fit(browser)
    check_opaque(browser, photos)

    check_hover(browser, photos, 3 * thumb_size)
    browser.screenshot(os.path.join(artefacts, "viewer-grid.png"))

    browser.click(browser.find("#thumbs .thumb")[0])
    check_large(browser, photos, 0, "a click on the first thumbnail")
    browser.press(KEY_ARROW_RIGHT)
    check_large(browser, photos, 1, "the right arrow key")
    browser.screenshot(os.path.join(artefacts, "viewer-picture.png"))
    browser.click(browser.find('#viewer [data-part="prev"]')[0])
    check_large(browser, photos, 0, "the previous button")
    browser.press(KEY_ESCAPE)
    wait_for(lambda: not browser.run(PAGE_STATE)["viewerOpen"], "Escape to close the viewer")
    print("ok: Escape closes the viewer")

    link = next(a for a in browser.find("#gallery-links a")
                if browser.run("return arguments[0].textContent;", {ELEMENT: a}) == other)
    browser.click(link)
    check_grid(browser, other, galleries[other])
    browser("POST", "/back", {})
    check_grid(browser, first, photos)
    print("ok: the gallery links and the back button switch galleries")

    browser.open("file://" + urllib.parse.quote(os.path.join(os.path.abspath(folder), "gallery.html")))
    state = wait_for(lambda: (lambda s: "python3 -m http.server" in s["status"] and s)(browser.run(PAGE_STATE)),
                     "the page opened from disk to explain how to serve the folder")
    check(not state["thumbs"], "the page opened from disk shows thumbnails it cannot have read")
    browser.screenshot(os.path.join(artefacts, "viewer-from-disk.png"))
    print("ok: opened from disk, the page names a way to serve the folder")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gallery", help="an existing gallery folder")
    parser.add_argument("--generator", help="the tindravel program, run on --samples")
    parser.add_argument("--samples", default=os.path.join(here, "..", "..", "samples"))
    parser.add_argument("--artefacts", default=".", help="folder for the screenshots")
    parser.add_argument("--thumb-size", type=int, default=80, help="the gallery's maximum thumbnail size")
    args = parser.parse_args()

    chromium = next(filter(None, map(shutil.which, CHROMIUM_NAMES)), None)
    chromedriver = next(filter(None, map(shutil.which, CHROMEDRIVER_NAMES)), None)
    if not chromium or not chromedriver:
        print("SKIP: Chromium and chromedriver are needed (Debian: chromium chromium-driver)")
        return SKIP

    os.makedirs(args.artefacts, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="viewer-test-")
    server = browser = None
    try:
        folder, opening_name, opening_pictures = make_gallery(args, workdir)
        server = serve(folder)
        base_url = f"http://127.0.0.1:{server.server_address[1]}/"
        browser = Browser(chromium, chromedriver, workdir)
        try:
            run_checks(browser, folder, base_url, args.artefacts, args.thumb_size, opening_name, opening_pictures)
        except (CheckFailed, WebDriverError):
            try:
                browser.screenshot(os.path.join(args.artefacts, "viewer-failure.png"))
                print("page state:", json.dumps(browser.run(PAGE_STATE), indent=1))
            except (OSError, WebDriverError):
                pass
            raise
        print("viewer test passed")
        return 0
    except (CheckFailed, WebDriverError) as error:
        print(f"FAILED: {error}")
        return 1
    finally:
        if browser:
            browser.quit()
        if server:
            server.shutdown()
            server.server_close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
