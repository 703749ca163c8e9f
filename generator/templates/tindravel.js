/* Starts the gallery page: picks the gallery to show, loads its photo list into the
   thumbnail viewer and keeps the address bar in step (#gallery=<name>&photo=<n>), so
   that a picture can be linked to and the browser's back button switches back. */
(function (global) {
  "use strict";

  const Tindravel = global.Tindravel || {};

  // The gallery this page was made for; the generator writes the name escaped for a
  // JavaScript string.
  const GALLERY_NAME = "##GALLERYNAME##";

  const byId = (id) => document.getElementById(id);

  function start() {
    if (!Tindravel.loadPhotoList || !Tindravel.ThumbViewer) {
      showError("The gallery's scripts are missing (spry/photolist.js, spry/SpryThumbViewer.js).");
      return;
    }
    const nav = byId("gallery-links");
    const galleries = Tindravel.readGalleryLinks(nav);
    const state = { gallery: null, loading: 0, photoFromAddress: null };
    const viewer = new Tindravel.ThumbViewer(byId("thumbs"), byId("viewer"), (index) => {
      writeAddress(state.gallery, index, false);
    });

    arrangeLinks(nav, galleries);
    for (const gallery of galleries) {
      gallery.anchor.addEventListener("click", (event) => {
        if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) {
          return;
        }
        event.preventDefault();
        if (!state.gallery || gallery.name !== state.gallery.name) {
          show(gallery, null, true);
        }
      });
    }

    // Loads one gallery; photo is a 0-based index to open, or null.
    async function show(gallery, photo, remember) {
      const ticket = ++state.loading;
      state.gallery = gallery;
      markCurrent(galleries, gallery);
      setTitle(gallery.label);
      // Address first: emptying the viewer closes it, which rewrites the address too.
      writeAddress(gallery, null, remember);
      setStatus("Loading pictures\u2026");
      byId("gallery-count").textContent = "";
      viewer.setPhotos([]);
      let photos;
      try {
        photos = await Tindravel.loadPhotoList(gallery.url);
      } catch (error) {
        if (ticket === state.loading) {
          explainFailure(error);
        }
        return;
      }
      if (ticket !== state.loading) {
        return;
      }
      viewer.setPhotos(photos);
      byId("gallery-count").textContent = photos.length === 1 ? "1 picture" : photos.length + " pictures";
      setStatus(photos.length === 0 ? "This gallery holds no pictures." : "");
      if (photo !== null && photo < photos.length) {
        viewer.open(photo);
      }
    }

    function showFromAddress() {
      const wanted = readAddress();
      const gallery = (wanted.name !== null && findGallery(galleries, wanted.name)) || defaultGallery(galleries);
      if (state.gallery && gallery.name === state.gallery.name && viewer.photos.length > 0) {
        if (wanted.photo === null) {
          viewer.close();
        } else if (wanted.photo !== viewer.current && wanted.photo < viewer.photos.length) {
          viewer.open(wanted.photo);
        }
        return;
      }
      show(gallery, wanted.photo, false);
    }

    global.addEventListener("popstate", showFromAddress);
    showFromAddress();
  }

  function findGallery(galleries, name) {
    return galleries.find((gallery) => gallery.name === name) || null;
  }

  // The named gallery, when the page's links know it; otherwise the first link; with no
  // links at all, the list the name points to.
  function defaultGallery(galleries) {
    const named = findGallery(galleries, GALLERY_NAME);
    if (named) {
      return named;
    }
    if (galleries.length > 0) {
      return galleries[0];
    }
    const url = new URL(encodeURIComponent(GALLERY_NAME) + ".xml", global.location.href).href;
    return { name: GALLERY_NAME, label: GALLERY_NAME, url, anchor: null };
  }

  // The link line comes as anchors separated by " | "; the page shows them as tabs.
  function arrangeLinks(nav, galleries) {
    if (!nav) {
      return;
    }
    for (const node of [...nav.childNodes]) {
      if (node.nodeType === Node.TEXT_NODE && /^[\s|]*$/.test(node.textContent)) {
        node.remove();
      }
    }
    for (const gallery of galleries) {
      gallery.anchor.classList.add("gallery-link");
    }
    nav.hidden = galleries.length < 2;
  }

  function markCurrent(galleries, current) {
    for (const gallery of galleries) {
      if (gallery === current) {
        gallery.anchor.setAttribute("aria-current", "page");
      } else {
        gallery.anchor.removeAttribute("aria-current");
      }
    }
  }

  function setTitle(name) {
    byId("gallery-title").textContent = name;
    document.title = name;
  }

  function setStatus(text) {
    const status = byId("status");
    status.classList.remove("is-error");
    status.textContent = text;
    status.hidden = text === "";
  }

  function showError(message) {
    const status = byId("status");
    status.replaceChildren();
    const heading = document.createElement("strong");
    heading.textContent = "The pictures cannot be shown. ";
    status.append(heading, document.createTextNode(message));
    status.classList.add("is-error");
    status.hidden = false;
    return status;
  }

  function explainFailure(error) {
    const status = showError(error.message);
    if (error.kind !== "file") {
      return;
    }
    const hint = Tindravel.servingHint();
    const lead = document.createElement("p");
    lead.textContent = "Serve the gallery folder over HTTP instead. In a terminal, run:";
    const command = document.createElement("pre");
    command.textContent = hint.command;
    const follow = document.createElement("p");
    follow.append("and open ");
    const link = document.createElement("a");
    link.href = hint.address;
    link.textContent = hint.address;
    follow.append(link, " (stop the server with Ctrl+C).");
    status.append(lead, command, follow);
  }

  function readAddress() {
    const params = new URLSearchParams(global.location.hash.slice(1));
    const photo = Number.parseInt(params.get("photo") || "", 10);
    return {
      name: params.get("gallery"),
      photo: Number.isFinite(photo) && photo >= 1 ? photo - 1 : null,
    };
  }

  // New galleries get a history entry; moving between pictures only rewrites the address.
  function writeAddress(gallery, photo, remember) {
    if (!gallery) {
      return;
    }
    const params = new URLSearchParams();
    params.set("gallery", gallery.name);
    if (photo !== null) {
      params.set("photo", String(photo + 1));
    }
    const hash = "#" + params.toString();
    if (hash === global.location.hash) {
      return;
    }
    if (remember) {
      global.history.pushState(null, "", hash);
    } else {
      global.history.replaceState(null, "", hash);
    }
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start);
  } else {
    start();
  }
})(window);
