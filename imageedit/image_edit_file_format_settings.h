#pragma once
// The FileFormatSettings aspect of an image-editing object: the save and load
// settings the owner's image keeps for its writers, readers and filter libraries.
// A plain interface that lives inside its owner. Getters answer the stored value;
// setters store their argument unchanged (the reader of a setting interprets it)
// and notify nobody. The settings live in the image: clearing or reloading keeps
// them, and a copy of the image-editing object starts with the defaults.

#include <string>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "platform/rect.h"
#include "platform/types.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditFileFormatSettingsCpp {
public:
    // 1 (default): every save first applies the target format's defaults, which
    // overwrite settings such as the JPEG quality (75).
    virtual int GetApplyFormatDefaults() = 0;                                            // 0
    virtual void SetApplyFormatDefaults(int value) = 0;                                  // 1
    // Applies a format's defaults now: the image is converted to a depth the format
    // holds and that format's settings are overwritten.
    virtual void ApplyFormatDefaults(int format) = 0;                                    // 2
    virtual int GetJpegQuality() = 0;                                                    // 3
    virtual void SetJpegQuality(int value) = 0;                                          // 4
    virtual int GetJpegProgressive() = 0;                                                // 5
    virtual void SetJpegProgressive(int value) = 0;                                      // 6
    virtual int GetJpegGrayscale() = 0;                                                  // 7
    virtual void SetJpegGrayscale(int value) = 0;                                        // 8
    virtual int GetBmpRle() = 0;                                                         // 9
    virtual void SetBmpRle(int value) = 0;                                               // 10
    virtual int GetTiffCompression() = 0;                                                // 11
    virtual void SetTiffCompression(int value) = 0;                                      // 12
    virtual int GetTiffPredictor() = 0;                                                  // 13
    virtual void SetTiffPredictor(int value) = 0;                                        // 14
    virtual int GetTiffT4Options() = 0;                                                  // 15
    virtual void SetTiffT4Options(int value) = 0;                                        // 16
    virtual int GetTiffT6Options() = 0;                                                  // 17
    virtual void SetTiffT6Options(int value) = 0;                                        // 18
    virtual int GetTiffFaxMode() = 0;                                                    // 19
    virtual void SetTiffFaxMode(int value) = 0;                                          // 20
    virtual int GetPngColorType() = 0;                                                   // 21
    virtual void SetPngColorType(int value) = 0;                                         // 22
    virtual int GetPngInterlace() = 0;                                                   // 23
    virtual void SetPngInterlace(int value) = 0;                                         // 24
    virtual int GetReservedSetting() = 0;                                                // 25
    virtual void SetReservedSetting(int value) = 0;                                      // 26
    virtual int GetPsdReadResources() = 0;                                               // 27
    virtual void SetPsdReadResources(int value) = 0;                                     // 28
    // The block handed to a JPEG 2000 filter library, in this order.
    virtual void SetJpeg2000Settings(int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8, int i9,
                                     double d1, double d2, int last) = 0;                // 29
    // Replaces the whole JPEG 2000 data record; its item list is emptied.
    virtual void SetJpeg2000Data(const CArraySimple<unsigned char>& bytes1,
                                 const CArraySimple<unsigned char>& bytes2,
                                 const CArraySimple<unsigned char>& bytes3, const std::string& text1,
                                 const CArraySimple<unsigned char>& bytes4, const CArrayString& texts,
                                 const std::string& text2) = 0;                          // 30
    // Replaces only the record's item list.
    virtual void SetJpeg2000Items(const CArraySimple<qlong>& items) = 0;                 // 31
    virtual void SetJbig2Settings(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8) = 0;  // 32
    // Format id of the first bound filter library with that settings export; -1
    // when none.
    virtual int GetJpeg2000DllId() = 0;                                                  // 33
    virtual int GetJbig2DllId() = 0;                                                     // 34
    virtual COLORREF GetMetafileBackColor() = 0;                                         // 35
    virtual void SetMetafileBackColor(COLORREF color) = 0;                               // 36
    virtual int GetReservedSetting2() = 0;                                               // 37
    virtual void SetReservedSetting2(int value) = 0;                                     // 38
    virtual void SetPdfInfo(const std::string& creator, const std::string& creationDate,
                            const std::string& author, const std::string& producer, const std::string& title,
                            const std::string& subject, const std::string& keywords) = 0;  // 39
    virtual int GetPdfSubformat() = 0;                                                   // 40
    virtual void SetPdfSubformat(int value) = 0;                                         // 41
    // Chooses the PDF subformat and its compression from the image's depth: 1 bit
    // CCITT group 4 (subformat 5, compression 4; JBIG2 when its filter library is
    // attached), 8 and 16 bits LZW (subformat 5, compression 5), 24 and 48 bits
    // JPEG (subformat 4; JPEG 2000 when its filter library is attached);
    // "Invalid bit depth %d!" for other depths.
    virtual void ApplyPdfDefaults() = 0;                                                 // 42
    // The GIF writer's block: coder, comments (replacing the list), transparent
    // index, delay, disposal, left, top, loop count, local palettes.
    virtual void SetGifSettings(int coder, const CArrayString& comments, int transparentIndex, int delay,
                                int disposal, int left, int top, int loopCount, int localPalettes) = 0;  // 43
    // The image's PnmBinary value, with its meaning: non-zero writes binary portable
    // maps (P4 to P6), 0 plain text ones (P1 to P3).
    virtual int GetPnmPlain() = 0;                                                       // 44
    virtual void SetPnmPlain(int value) = 0;                                             // 45
    virtual int GetGifEnabled() = 0;                                                     // 46
    virtual void SetGifEnabled(int value) = 0;                                           // 47
    virtual double GetExrSetting1() = 0;                                                 // 48
    virtual void SetExrSetting1(double value) = 0;                                       // 49
    virtual double GetExrSetting2() = 0;                                                 // 50
    virtual void SetExrSetting2(double value) = 0;                                       // 51
    virtual int GetExrSetting3() = 0;                                                    // 52
    virtual void SetExrSetting3(int value) = 0;                                          // 53
    virtual int GetMagickSetting1() = 0;                                                 // 54
    virtual void SetMagickSetting1(int value) = 0;                                       // 55
    virtual int GetMagickSetting2() = 0;                                                 // 56
    virtual void SetMagickSetting2(int value) = 0;                                       // 57
    virtual int GetMagickSetting3() = 0;                                                 // 58
    virtual void SetMagickSetting3(int value) = 0;                                       // 59
    virtual int GetMagickSetting4() = 0;                                                 // 60
    virtual void SetMagickSetting4(int value) = 0;                                       // 61
    virtual int GetMagickSetting5() = 0;                                                 // 62
    virtual void SetMagickSetting5(int value) = 0;                                       // 63
    // The region a TIFF load decodes, corners inclusive; (0, 0, -1, -1) is off.
    virtual Platform::RECT GetTiffRegion() = 0;                                          // 64
    virtual void SetTiffRegion(const Platform::RECT& region) = 0;                        // 65

protected:
    ~IQORImageEditFileFormatSettingsCpp() = default;
};

class CQORImageEditFileFormatSettings : public IQORImageEditFileFormatSettingsCpp {
public:
    explicit CQORImageEditFileFormatSettings(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditFileFormatSettings(const CQORImageEditFileFormatSettings&) = delete;
    CQORImageEditFileFormatSettings& operator=(const CQORImageEditFileFormatSettings&) = delete;

    int GetApplyFormatDefaults() override;
    void SetApplyFormatDefaults(int value) override;
    void ApplyFormatDefaults(int format) override;
    int GetJpegQuality() override;
    void SetJpegQuality(int value) override;
    int GetJpegProgressive() override;
    void SetJpegProgressive(int value) override;
    int GetJpegGrayscale() override;
    void SetJpegGrayscale(int value) override;
    int GetBmpRle() override;
    void SetBmpRle(int value) override;
    int GetTiffCompression() override;
    void SetTiffCompression(int value) override;
    int GetTiffPredictor() override;
    void SetTiffPredictor(int value) override;
    int GetTiffT4Options() override;
    void SetTiffT4Options(int value) override;
    int GetTiffT6Options() override;
    void SetTiffT6Options(int value) override;
    int GetTiffFaxMode() override;
    void SetTiffFaxMode(int value) override;
    int GetPngColorType() override;
    void SetPngColorType(int value) override;
    int GetPngInterlace() override;
    void SetPngInterlace(int value) override;
    int GetReservedSetting() override;
    void SetReservedSetting(int value) override;
    int GetPsdReadResources() override;
    void SetPsdReadResources(int value) override;
    void SetJpeg2000Settings(int i1, int i2, int i3, int i4, int i5, int i6, int i7, int i8, int i9, double d1,
                             double d2, int last) override;
    void SetJpeg2000Data(const CArraySimple<unsigned char>& bytes1, const CArraySimple<unsigned char>& bytes2,
                         const CArraySimple<unsigned char>& bytes3, const std::string& text1,
                         const CArraySimple<unsigned char>& bytes4, const CArrayString& texts,
                         const std::string& text2) override;
    void SetJpeg2000Items(const CArraySimple<qlong>& items) override;
    void SetJbig2Settings(int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8) override;
    int GetJpeg2000DllId() override;
    int GetJbig2DllId() override;
    COLORREF GetMetafileBackColor() override;
    void SetMetafileBackColor(COLORREF color) override;
    int GetReservedSetting2() override;
    void SetReservedSetting2(int value) override;
    void SetPdfInfo(const std::string& creator, const std::string& creationDate, const std::string& author,
                    const std::string& producer, const std::string& title, const std::string& subject,
                    const std::string& keywords) override;
    int GetPdfSubformat() override;
    void SetPdfSubformat(int value) override;
    void ApplyPdfDefaults() override;
    void SetGifSettings(int coder, const CArrayString& comments, int transparentIndex, int delay, int disposal,
                        int left, int top, int loopCount, int localPalettes) override;
    int GetPnmPlain() override;
    void SetPnmPlain(int value) override;
    int GetGifEnabled() override;
    void SetGifEnabled(int value) override;
    double GetExrSetting1() override;
    void SetExrSetting1(double value) override;
    double GetExrSetting2() override;
    void SetExrSetting2(double value) override;
    int GetExrSetting3() override;
    void SetExrSetting3(int value) override;
    int GetMagickSetting1() override;
    void SetMagickSetting1(int value) override;
    int GetMagickSetting2() override;
    void SetMagickSetting2(int value) override;
    int GetMagickSetting3() override;
    void SetMagickSetting3(int value) override;
    int GetMagickSetting4() override;
    void SetMagickSetting4(int value) override;
    int GetMagickSetting5() override;
    void SetMagickSetting5(int value) override;
    Platform::RECT GetTiffRegion() override;
    void SetTiffRegion(const Platform::RECT& region) override;

private:
    int GetMagickSetting(int index);
    void SetMagickSetting(int index, int value);

    CQORImageEdit* owner_;
};

}  // namespace QOR
