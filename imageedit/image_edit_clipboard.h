#pragma once
// The Clipboard aspect of an image-editing object: the owner's image to and from
// the process's clipboard, with the image's window as the clipboard's owner. A
// plain interface that lives inside its owner.

namespace QOR {

class CQORImageEdit;

class IQORImageEditClipboardCpp {
public:
    // The clipboard's bitmap (or metafile: the image keeps the picture and has no
    // pixels) becomes the image. Non-zero when the temporary file it went through
    // was removed. "Can't create temp file!", "Can't paste Clipboard content!".
    virtual int PasteFromClipboard() = 0;                                                // 0
    // A packed DIB of the image goes onto the clipboard. "Error copying to the
    // Clipboard!".
    virtual void CopyToClipboard() = 0;                                                  // 1

protected:
    ~IQORImageEditClipboardCpp() = default;
};

class CQORImageEditClipboard : public IQORImageEditClipboardCpp {
public:
    explicit CQORImageEditClipboard(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditClipboard(const CQORImageEditClipboard&) = delete;
    CQORImageEditClipboard& operator=(const CQORImageEditClipboard&) = delete;

    int PasteFromClipboard() override;
    void CopyToClipboard() override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
