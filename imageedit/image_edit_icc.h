#pragma once
// The ICC aspect of an image-editing object: the colour-management settings the
// TIFF reader uses. With the switch on and a destination profile named, a TIFF
// that embeds a profile (or any TIFF, when a source profile is named) is converted
// to the destination profile while it loads; otherwise it loads unconverted. A
// plain interface that lives inside its owner.

#include <string>

namespace QOR {

class CQORImageEdit;

class IQORImageEditICCCpp {
public:
    virtual int GetIccEnabled() = 0;                                                     // 0
    virtual void SetIccEnabled(int flag) = 0;                                            // 1
    // File name of the destination (RGB) profile; empty by default.
    virtual std::string GetIccDestinationProfile() = 0;                                  // 2
    virtual void SetIccDestinationProfile(const std::string& name) = 0;                  // 3
    // File name of the profile assumed for files without one; empty by default.
    virtual std::string GetIccSourceProfile() = 0;                                       // 4
    virtual void SetIccSourceProfile(const std::string& name) = 0;                       // 5

protected:
    ~IQORImageEditICCCpp() = default;
};

class CQORImageEditICC : public IQORImageEditICCCpp {
public:
    explicit CQORImageEditICC(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditICC(const CQORImageEditICC&) = delete;
    CQORImageEditICC& operator=(const CQORImageEditICC&) = delete;

    int GetIccEnabled() override;
    void SetIccEnabled(int flag) override;
    std::string GetIccDestinationProfile() override;
    void SetIccDestinationProfile(const std::string& name) override;
    std::string GetIccSourceProfile() override;
    void SetIccSourceProfile(const std::string& name) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
