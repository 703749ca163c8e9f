/* Thumbnail grid and picture viewer of a gallery page.
   The sizes below are the ones the gallery was made with. */
(function (global) {
  "use strict";

  const Tindravel = global.Tindravel || (global.Tindravel = {});

  function sizeOption(text, fallback) {
    const value = Number.parseInt(text, 10);
    return Number.isFinite(value) && value > 0 ? value : fallback;
  }

  const MAX_PICTURE_SIZE = sizeOption("##MAXPICSIZE##", 600);
  const MAX_THUMB_SIZE = sizeOption("##MAXTHUMBSIZE##", 80);
  const MAX_THUMB_HOVER_SIZE = sizeOption("##MAXTHUMBHOVERSIZE##", 3 * MAX_THUMB_SIZE);

  // Room kept free around a picture in the viewer, in CSS pixels: the side buttons and
  // the caption line.
  const VIEWER_SIDE_ROOM = 152;
  const VIEWER_TOP_ROOM = 112;
  const SWIPE_DISTANCE = 48;

  // width x height scaled (down or up) to the largest size inside limitWidth x limitHeight.
  function fitInto(width, height, limitWidth, limitHeight) {
    const scale = Math.min(limitWidth / width, limitHeight / height);
    return {
      width: Math.max(1, Math.round(width * scale)),
      height: Math.max(1, Math.round(height * scale)),
    };
  }

  function element(tag, className, attributes) {
    const node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    for (const [name, value] of Object.entries(attributes || {})) {
      node.setAttribute(name, value);
    }
    return node;
  }

  // The grid (a list element) and the viewer (a dialog element holding [data-part]
  // children: image, caption, counter, prev, next, close, original) of one page.
  // onChange(index) is called when the viewer opens, moves or closes (index null).
  class ThumbViewer {
    constructor(grid, viewer, onChange) {
      this.grid = grid;
      this.viewer = viewer;
      this.onChange = onChange || (() => {});
      this.photos = [];
      this.current = null;
      this.returnFocus = null;
      this.part = (name) => viewer.querySelector('[data-part="' + name + '"]');
      this.image = this.part("image");
      this.stage = this.part("stage");

      this.part("prev").addEventListener("click", () => this.step(-1));
      this.part("next").addEventListener("click", () => this.step(1));
      this.part("close").addEventListener("click", () => this.close());
      viewer.addEventListener("click", (event) => {
        if (event.target === viewer || event.target === this.stage) {
          this.close();
        }
      });
      this.image.addEventListener("load", () => this.stage.classList.add("is-loaded"));
      this.image.addEventListener("error", () => this.stage.classList.add("is-broken"));
      document.addEventListener("keydown", (event) => this.onKey(event));
      global.addEventListener("resize", () => this.layoutPicture());
      this.watchSwipes();
    }

    // Fills the grid with one thumbnail per photo record.
    setPhotos(photos) {
      this.close();
      this.photos = photos;
      const items = document.createDocumentFragment();
      photos.forEach((photo, index) => items.append(this.thumbnail(photo, index)));
      this.grid.replaceChildren(items);
    }

    thumbnail(photo, index) {
      const item = element("li", "thumb-cell");
      const button = element("button", "thumb", {
        type: "button",
        "data-index": String(index),
        "aria-label": photo.name + ", " + photo.width + " \u00D7 " + photo.height,
      });
      const frame = element("span", "thumb-frame");
      const thumb = fitInto(photo.thumbWidth, photo.thumbHeight, MAX_THUMB_SIZE, MAX_THUMB_SIZE);
      const shown = photo.thumbWidth <= MAX_THUMB_SIZE && photo.thumbHeight <= MAX_THUMB_SIZE
        ? { width: photo.thumbWidth, height: photo.thumbHeight }
        : thumb;
      // Enlarged on hover up to the hover size, never past the picture's own size.
      const longest = Math.max(photo.width, photo.height, shown.width, shown.height);
      const hoverLimit = Math.min(MAX_THUMB_HOVER_SIZE, longest);
      const hover = fitInto(shown.width, shown.height, hoverLimit, hoverLimit);
      frame.style.setProperty("--w", shown.width + "px");
      frame.style.setProperty("--h", shown.height + "px");
      frame.style.setProperty("--hover-w", Math.max(hover.width, shown.width) + "px");
      frame.style.setProperty("--hover-h", Math.max(hover.height, shown.height) + "px");

      const img = element("img", "thumb-image", {
        src: photo.thumbSrc,
        width: String(shown.width),
        height: String(shown.height),
        alt: "",
        decoding: "async",
        loading: index < 48 ? "eager" : "lazy",
      });
      frame.append(img);
      button.append(frame);
      item.append(button);

      // Enlarged under a mouse or pen only: a touch opens the viewer straight away.
      button.addEventListener("click", () => this.open(index));
      button.addEventListener("pointerenter", (event) => {
        if (event.pointerType !== "touch") {
          this.prepareHover(button, frame, photo, hover);
          button.classList.add("is-hovered");
        }
      });
      button.addEventListener("pointerleave", () => button.classList.remove("is-hovered"));
      return item;
    }

    // On first hover the sharp picture is laid over the thumbnail, and the enlarged frame
    // is anchored so that it stays inside the window.
    prepareHover(button, frame, photo, hover) {
      if (!frame.querySelector(".thumb-sharp") && Math.max(hover.width, hover.height) > MAX_THUMB_SIZE) {
        const sharp = element("img", "thumb-sharp", { alt: "", decoding: "async", src: photo.src });
        sharp.addEventListener("load", () => sharp.classList.add("is-loaded"));
        frame.append(sharp);
      }
      const cell = button.getBoundingClientRect();
      const spareX = (hover.width - cell.width) / 2 + 8;
      const spareY = (hover.height - cell.height) / 2 + 8;
      let originX = "50%";
      let originY = "50%";
      if (cell.left - spareX < 0) {
        originX = "0%";
      } else if (cell.right + spareX > global.innerWidth) {
        originX = "100%";
      }
      if (cell.top - spareY < 0) {
        originY = "0%";
      } else if (cell.bottom + spareY > global.innerHeight) {
        originY = "100%";
      }
      button.style.setProperty("--anchor-x", originX);
      button.style.setProperty("--anchor-y", originY);
    }

    isOpen() {
      return this.current !== null;
    }

    open(index) {
      if (index < 0 || index >= this.photos.length) {
        return;
      }
      if (!this.isOpen()) {
        this.returnFocus = document.activeElement;
      }
      this.current = index;
      const photo = this.photos[index];
      this.stage.classList.remove("is-loaded", "is-broken");
      // The thumbnail stands in, blurred, until the picture has arrived.
      this.part("placeholder").style.backgroundImage = 'url("' + new URL(photo.thumbSrc, global.location.href).href + '")';
      this.image.removeAttribute("src");
      this.image.width = photo.width;
      this.image.height = photo.height;
      this.image.alt = photo.name;
      this.image.src = photo.src;
      this.layoutPicture();

      this.part("caption").textContent = photo.name;
      this.part("size").textContent = photo.width + " \u00D7 " + photo.height;
      this.part("counter").textContent = index + 1 + " / " + this.photos.length;
      this.part("original").href = photo.src;
      this.part("prev").disabled = index === 0;
      this.part("next").disabled = index === this.photos.length - 1;

      if (this.viewer.hidden) {
        this.viewer.hidden = false;
        document.documentElement.classList.add("is-viewing");
        this.part("close").focus({ preventScroll: true });
      }
      this.preload(index - 1);
      this.preload(index + 1);
      this.onChange(index);
    }

    close() {
      if (!this.isOpen()) {
        return;
      }
      const index = this.current;
      this.current = null;
      this.viewer.hidden = true;
      this.image.removeAttribute("src");
      document.documentElement.classList.remove("is-viewing");
      const button = this.grid.querySelector('[data-index="' + index + '"]');
      const target = button || this.returnFocus;
      if (target && target.focus) {
        target.focus({ preventScroll: true });
        if (button) {
          button.scrollIntoView({ block: "nearest" });
        }
      }
      this.onChange(null);
    }

    step(delta) {
      if (this.isOpen()) {
        this.open(Math.min(this.photos.length - 1, Math.max(0, this.current + delta)));
      }
    }

    preload(index) {
      if (index >= 0 && index < this.photos.length) {
        new Image().src = this.photos[index].src;
      }
    }

    // Shown at its own size, or smaller to fit the window; never enlarged.
    layoutPicture() {
      if (!this.isOpen()) {
        return;
      }
      const photo = this.photos[this.current];
      const roomWidth = Math.max(64, global.innerWidth - (global.innerWidth < 640 ? 16 : VIEWER_SIDE_ROOM));
      const roomHeight = Math.max(64, global.innerHeight - VIEWER_TOP_ROOM);
      const shown = fitInto(photo.width, photo.height, Math.min(photo.width, roomWidth), Math.min(photo.height, roomHeight));
      this.stage.style.setProperty("--w", shown.width + "px");
      this.stage.style.setProperty("--h", shown.height + "px");
    }

    onKey(event) {
      if (!this.isOpen() || event.altKey || event.ctrlKey || event.metaKey) {
        return;
      }
      const moves = { ArrowRight: 1, ArrowDown: 1, PageDown: 1, ArrowLeft: -1, ArrowUp: -1, PageUp: -1 };
      if (event.key in moves) {
        this.step(moves[event.key]);
      } else if (event.key === "Home") {
        this.open(0);
      } else if (event.key === "End") {
        this.open(this.photos.length - 1);
      } else if (event.key === "Escape") {
        this.close();
      } else if (event.key === "Tab") {
        this.keepFocusInside(event);
        return;
      } else {
        return;
      }
      event.preventDefault();
    }

    // Tab cycles through the viewer's own controls while it is open.
    keepFocusInside(event) {
      const controls = [...this.viewer.querySelectorAll("button, a[href]")].filter((node) => !node.disabled);
      if (controls.length === 0) {
        return;
      }
      const first = controls[0];
      const last = controls[controls.length - 1];
      const inside = this.viewer.contains(document.activeElement);
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        last.focus();
        event.preventDefault();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        first.focus();
        event.preventDefault();
      }
    }

    watchSwipes() {
      let start = null;
      this.stage.addEventListener("pointerdown", (event) => {
        start = event.pointerType === "mouse" ? null : { x: event.clientX, y: event.clientY };
      });
      this.stage.addEventListener("pointerup", (event) => {
        if (!start) {
          return;
        }
        const dx = event.clientX - start.x;
        const dy = event.clientY - start.y;
        start = null;
        if (Math.abs(dx) > SWIPE_DISTANCE && Math.abs(dx) > 2 * Math.abs(dy)) {
          this.step(dx < 0 ? 1 : -1);
        }
      });
    }
  }

  Tindravel.ThumbViewer = ThumbViewer;
  // The sizes the gallery was made with, for any other script of the page.
  Tindravel.sizes = {
    picture: MAX_PICTURE_SIZE,
    thumb: MAX_THUMB_SIZE,
    thumbHover: MAX_THUMB_HOVER_SIZE,
  };
})(window);
