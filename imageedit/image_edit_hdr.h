#pragma once
// The HDR aspect of an image-editing object: the switch that decides how the TIFF
// reader treats 16 bits per sample (HdrReduce non-zero, the default of a new
// object, loads them through the ordinary 8-bit path; 0 keeps them as 16-bit grey
// or 48-bit images), the image's HdrEnabled seen the other way round (also handed
// to a JPEG 2000 filter library), and the reduction of 16- and 48-bit images to 8
// and 24 bits.
// The reductions always go through the advanced processing library. A plain
// interface that lives inside its owner.

namespace QOR {

class CQORImageEdit;

class IQORImageEditHDRCpp {
public:
    virtual int GetHdrReduce() = 0;                                                      // 0
    virtual void SetHdrReduce(int value) = 0;                                            // 1
    // The top bitsPerSample bits of every sample (1..16, else "Invalid
    // BitsPerSample value! BitsPerSample ranges from 1 to 16.") spread over 8 bits:
    // 16-bit images become 8-bit grey, 48-bit ones 24-bit. "Requires High Dynamic
    // Range (HDR) imagedata!" for other depths; "Error in scaling down! " + the
    // library's text when it fails. The image changes only on success.
    virtual void ScaleHdrToBits(int bitsPerSample) = 0;                                  // 2
    // ScaleHdrToRange over the lowest and highest luminance level in use.
    virtual void AutoScaleHdr() = 0;                                                     // 3
    // Samples from low to high stretched over the 16-bit range (clamped; unchanged
    // when high <= low), then ScaleHdrToBits(16).
    virtual void ScaleHdrToRange(int low, int high) = 0;                                 // 4

protected:
    ~IQORImageEditHDRCpp() = default;
};

class CQORImageEditHDR : public IQORImageEditHDRCpp {
public:
    explicit CQORImageEditHDR(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditHDR(const CQORImageEditHDR&) = delete;
    CQORImageEditHDR& operator=(const CQORImageEditHDR&) = delete;

    int GetHdrReduce() override;
    void SetHdrReduce(int value) override;
    void ScaleHdrToBits(int bitsPerSample) override;
    void AutoScaleHdr() override;
    void ScaleHdrToRange(int low, int high) override;

private:
    // "Requires High Dynamic Range (HDR) imagedata!" unless 16 or 48 bits.
    void RequireHdr();

    CQORImageEdit* owner_;
};

}  // namespace QOR
