#pragma once
// The Palette aspect of an image-editing object: reads and changes the palette of
// the owner's image. Two plain faces: the full IQORImageEditPaletteCpp
// (IQORImageEditSp::GetPalette) and the reduced IQORImageStandardPaletteCpp
// (IQORImageStandardSp::GetStandardPalette), whose first four slots are the same
// operations. Colours cross as COLORREF (red in the low byte); the image keeps
// its entries blue, green, red, reserved.

#include "platform/types.h"

namespace QOR {

class IQORImageStandardSp;
class IQORQueryInterfaceSp;

class IQORImageEditPaletteCpp {
public:
    virtual int GetCount() = 0;                                                          // 0
    // count zeroed entries; the palette's own result.
    virtual int SetCount(int count) = 0;                                                 // 1
    // 0 for an index outside the palette.
    virtual COLORREF GetEntry(int index) = 0;                                            // 2
    // 0 when the index lies outside the palette, else non-zero.
    virtual int SetEntry(int index, COLORREF color) = 0;                                 // 3
    // Smallest |dR| + |dG| + |dB|, the lower index on ties.
    virtual int FindNearest(COLORREF color) = 0;                                         // 4
    virtual int IsGrayRamp() = 0;                                                        // 5
    virtual void SetGrayRamp() = 0;                                                      // 6
    virtual void SetBlackWhite() = 0;                                                    // 7
    virtual void SetWhiteBlack() = 0;                                                    // 8
    virtual int IsMinIsWhite() = 0;                                                      // 9
    // Two entries are exchanged; any other count has its colours inverted.
    virtual void InvertPalette() = 0;                                                    // 10
    // Copies this palette into another image object through its standard interface
    // (id 10; "Interface not available!" for an object without it).
    virtual void CopyPaletteTo(IQORQueryInterfaceSp* object) = 0;                        // 11

protected:
    ~IQORImageEditPaletteCpp() = default;
};

class IQORImageStandardPaletteCpp {
public:
    virtual int GetCount() = 0;                                                          // 0
    virtual int SetCount(int count) = 0;                                                 // 1
    virtual COLORREF GetEntry(int index) = 0;                                            // 2
    virtual int SetEntry(int index, COLORREF color) = 0;                                 // 3
    // A palette of n > 0 entries gives the target n entries, copied one by one; an
    // empty palette leaves the target's as it was.
    virtual void CopyPaletteToStandard(IQORImageStandardSp* target) = 0;                 // 4

protected:
    ~IQORImageStandardPaletteCpp() = default;
};

}  // namespace QOR
