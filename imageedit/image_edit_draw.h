#pragma once
// The Draw aspect of an image-editing object: single pixels of the owner's image
// by position or through a cursor the caller holds, filled rectangles and lines.
// A plain interface that lives inside its owner.
//
// Colours are COLORREF (red in the low byte) for 24-bit images and one byte (a
// palette index or grey level) for 8-bit ones. The pixel and cursor operations
// raise nothing: a position outside the image, a cursor outside the pixel memory
// (or without room for a whole pixel) or an image of the other depth makes a
// setter do nothing and a getter answer 0.
//
// A drawn pixel is opaque: SetPixelRGB, DrawRectangle and DrawLine make the pixels
// they draw opaque in the masks (a palette picture's transparent entries become
// its mask first). SetPixelIndex, PokeIndex and PokeRGB write values: a pixel
// takes the index and its entry's transparency; the masks stay.

#include "platform/types.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditDrawCpp {
public:
    virtual COLORREF GetPixelRGB(int x, int y) = 0;                                      // 0
    virtual void SetPixelRGB(int x, int y, COLORREF color) = 0;                          // 1
    // The three bytes at the cursor as R, G, B; the cursor stays.
    virtual COLORREF PeekRGB(BYTE** cursor) = 0;                                         // 2
    // Writes R, G, B at the cursor and moves it on by 3.
    virtual void PokeRGB(BYTE** cursor, COLORREF color) = 0;                             // 3
    virtual int GetPixelIndex(int x, int y) = 0;                                         // 4
    // Writes the low byte of value.
    virtual void SetPixelIndex(int x, int y, int value) = 0;                             // 5
    virtual int PeekIndex(BYTE** cursor) = 0;                                            // 6
    // Writes the low byte at the cursor and moves it on by 1.
    virtual void PokeIndex(BYTE** cursor, int value) = 0;                                // 7
    // Fills the rectangle cut to the image (1-, 8- and 24-bit images; "Error" for
    // others, "Error drawing rectangle! " + the kernel's text on failure).
    virtual void DrawRectangle(int x, int y, int width, int height, COLORREF color) = 0;  // 8
    // A line clipped to the image; 0 when the image has no pixels, else 1.
    virtual int DrawLine(int x1, int y1, int x2, int y2, COLORREF color) = 0;            // 9

protected:
    ~IQORImageEditDrawCpp() = default;
};

class CQORImageEditDraw : public IQORImageEditDrawCpp {
public:
    explicit CQORImageEditDraw(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditDraw(const CQORImageEditDraw&) = delete;
    CQORImageEditDraw& operator=(const CQORImageEditDraw&) = delete;

    COLORREF GetPixelRGB(int x, int y) override;
    void SetPixelRGB(int x, int y, COLORREF color) override;
    COLORREF PeekRGB(BYTE** cursor) override;
    void PokeRGB(BYTE** cursor, COLORREF color) override;
    int GetPixelIndex(int x, int y) override;
    void SetPixelIndex(int x, int y, int value) override;
    int PeekIndex(BYTE** cursor) override;
    void PokeIndex(BYTE** cursor, int value) override;
    void DrawRectangle(int x, int y, int width, int height, COLORREF color) override;
    int DrawLine(int x1, int y1, int x2, int y2, COLORREF color) override;

private:
    // Whether (x, y) is a pixel of an image of bytesPerPixel bytes per pixel.
    bool IsPixel(int x, int y, int bytesPerPixel) const;
    // Whether cursor points at bytes whole bytes inside the pixel memory of an
    // image of that many bytes per pixel.
    bool IsCursor(BYTE* const* cursor, int bytes) const;

    CQORImageEdit* owner_;
};

}  // namespace QOR
