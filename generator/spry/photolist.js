/* Reading a gallery's photo list and the gallery links of the page.
   Shared by every gallery; the run-dependent scripts (SpryThumbViewer.js, tindravel.js)
   build on the functions below, published on window.Tindravel.
   Classic script on purpose: module scripts do not load from file:// pages, and the page
   must still be able to explain what to do there. */
(function (global) {
  "use strict";

  const Tindravel = global.Tindravel || (global.Tindravel = {});

  // Failure to get a list; kind is "file" (the browser refuses to read files next to a page
  // opened from disk), "http" (the server answered with an error), "format" (not a photo
  // list) or "network".
  class PhotoListError extends Error {
    constructor(kind, message) {
      super(message);
      this.name = "PhotoListError";
      this.kind = kind;
    }
  }

  function positiveInt(text) {
    const value = Number.parseInt(text, 10);
    return Number.isFinite(value) && value > 0 ? value : 0;
  }

  // Photo records from the text of a list: <photo path=".." width=".." height=".."
  // thumbpath=".." thumbwidth=".." thumbheight=".."> under any root element.
  // Records without a picture or a thumbnail are left out; a missing size falls back on
  // the other image's, so the page can still lay the picture out.
  function parsePhotoList(text, listName) {
    const doc = new DOMParser().parseFromString(text, "application/xml");
    if (doc.getElementsByTagName("parsererror").length > 0 || !doc.documentElement) {
      throw new PhotoListError("format", "\u201C" + listName + "\u201D is not a readable photo list.");
    }
    const photos = [];
    for (const node of doc.getElementsByTagName("photo")) {
      const path = (node.getAttribute("path") || "").trim();
      const thumbPath = (node.getAttribute("thumbpath") || "").trim();
      if (!path || !thumbPath) {
        continue;
      }
      let width = positiveInt(node.getAttribute("width"));
      let height = positiveInt(node.getAttribute("height"));
      let thumbWidth = positiveInt(node.getAttribute("thumbwidth"));
      let thumbHeight = positiveInt(node.getAttribute("thumbheight"));
      if (!thumbWidth || !thumbHeight) {
        thumbWidth = width || 1;
        thumbHeight = height || 1;
      }
      if (!width || !height) {
        width = thumbWidth;
        height = thumbHeight;
      }
      photos.push({
        name: path,
        // Each name is one path segment below its folder, whatever the list says.
        src: "images/" + encodeURIComponent(path),
        width,
        height,
        thumbSrc: "thumbnails/" + encodeURIComponent(thumbPath),
        thumbWidth,
        thumbHeight,
      });
    }
    return photos;
  }

  // Browsers that do allow reading beside a file:// page (by setting) do it through
  // XMLHttpRequest, where fetch always refuses.
  function readLocalText(url) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("GET", url);
      request.overrideMimeType("text/xml");
      request.onload = () => (request.responseText ? resolve(request.responseText) : reject(new Error("empty")));
      request.onerror = () => reject(new Error("refused"));
      try {
        request.send();
      } catch (error) {
        reject(error);
      }
    });
  }

  // Loads the list at url (relative to the page). Resolves with the photo records,
  // rejects with a PhotoListError.
  async function loadPhotoList(url) {
    const absolute = new URL(url, global.location.href);
    const listName = decodeURIComponent(absolute.pathname.split("/").pop() || url);
    if (absolute.protocol === "file:") {
      let text;
      try {
        text = await readLocalText(absolute.href);
      } catch (error) {
        throw new PhotoListError("file", "The browser does not let a page opened from disk read \u201C" + listName + "\u201D.");
      }
      return parsePhotoList(text, listName);
    }
    let response;
    try {
      response = await fetch(absolute.href, { cache: "no-cache" });
    } catch (error) {
      throw new PhotoListError("network", "\u201C" + listName + "\u201D could not be loaded: " + error.message);
    }
    if (!response.ok) {
      throw new PhotoListError("http", "\u201C" + listName + "\u201D could not be loaded (HTTP " + response.status + ").");
    }
    return parsePhotoList(await response.text(), listName);
  }

  // The gallery a link or list URL stands for: its file name without ".xml", decoded.
  function galleryNameOfUrl(url) {
    const last = new URL(url, global.location.href).pathname.split("/").pop() || "";
    let name = last;
    try {
      name = decodeURIComponent(last);
    } catch (error) {
      // A malformed escape: keep the raw text.
    }
    return name.replace(/\.xml$/i, "");
  }

  // The galleries named by the anchors of a container (the generator's link line:
  // anchors to "<name>.xml" separated by " | "). Each entry: { name, label, url, anchor }.
  function readGalleryLinks(container) {
    if (!container) {
      return [];
    }
    const galleries = [];
    for (const anchor of container.querySelectorAll("a[href]")) {
      const href = anchor.getAttribute("href");
      if (!/\.xml(?:[?#].*)?$/i.test(href)) {
        continue;
      }
      const name = galleryNameOfUrl(href);
      galleries.push({
        name,
        label: anchor.textContent.trim() || name,
        url: new URL(href, global.location.href).href,
        anchor,
      });
    }
    return galleries;
  }

  // The folder of the page as a local path, for the "serve this folder" hint.
  function pageFolder() {
    const path = decodeURIComponent(global.location.pathname);
    return path.slice(0, path.lastIndexOf("/") + 1) || "/";
  }

  // A shell word in single quotes.
  function shellQuote(text) {
    return "'" + text.replace(/'/g, "'\\''") + "'";
  }

  // One command line that serves the page's folder over HTTP, and the address to open then.
  function servingHint() {
    const page = global.location.pathname.split("/").pop() || "gallery.html";
    return {
      command: "python3 -m http.server 8000 --bind 127.0.0.1 --directory " + shellQuote(pageFolder()),
      address: "http://127.0.0.1:8000/" + page,
    };
  }

  Tindravel.PhotoListError = PhotoListError;
  Tindravel.parsePhotoList = parsePhotoList;
  Tindravel.loadPhotoList = loadPhotoList;
  Tindravel.galleryNameOfUrl = galleryNameOfUrl;
  Tindravel.readGalleryLinks = readGalleryLinks;
  Tindravel.servingHint = servingHint;
})(window);
